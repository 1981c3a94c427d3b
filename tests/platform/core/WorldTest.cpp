/*
 * Checks the frame loop and the object tree: the order of component hooks, scene loading,
 * activation, parenting, copying, destruction and time scale. Many tests put small components on
 * objects, advance the world with step() or frame() and compare what the hooks left behind, either
 * lines in a journal or a counter. A journal is a vector owned by the test and written through a
 * pointer, so it is declared before the world and destroyed after it. Scene loads and destroy()
 * take effect in a later step, so those tests look both before and after it.
 */
#include <gtest/gtest.h>

#include <utility>

#include "platform/core/ConfigError.h"
#include "platform/core/World.h"

using namespace Engine;

namespace {
// Records the hooks it sees, in order, into a shared journal.
struct Recorder : Component {
  std::vector<std::string>* journal = nullptr;
  std::string id;
  Recorder(std::vector<std::string>* j, std::string i) : journal(j), id(std::move(i)) {}
  void note(const char* h) { journal->push_back(id + "." + h); }
  void Awake() override { note("Awake"); }
  void OnEnable() override { note("OnEnable"); }
  void Start() override { note("Start"); }
  void FixedUpdate() override { note("FixedUpdate"); }
  void Update() override { note("Update"); }
  void LateUpdate() override { note("LateUpdate"); }
  void OnDisable() override { note("OnDisable"); }
  void OnDestroy() override { note("OnDestroy"); }
  OSTREL_CLONEABLE(Recorder)
};

// The count goes up before the throw, so it shows that the hook was entered even though it does
// not finish. The test leaves missing null, which is what makes require() throw.
struct Faulty : Component {
  Component* missing = nullptr;
  int updates = 0;
  void Update() override {
    ++updates;
    require(missing, "missing").enabled();
  }
};

// Has no OSTREL_CLONEABLE, unlike Recorder, and so serves as the component that instantiate()
// refuses in the copy test below.
struct Counter : Component {
  int updates = 0;
  void Update() override { ++updates; }
};
}  // namespace

TEST(World, HookOrderWithinAFrame) {
  std::vector<std::string> j;  // outlives the world, whose teardown still calls hooks
  World w;
  w.createObject("a").addComponent<Recorder>(&j, "a");
  w.step();
  std::vector<std::string> want = {"a.Awake",       "a.OnEnable", "a.Start",
                                   "a.FixedUpdate", "a.Update",   "a.LateUpdate"};
  EXPECT_EQ(j, want);
  j.clear();
  w.frame(0.01f);  // half a fixed step: no FixedUpdate this frame
  EXPECT_EQ(j, (std::vector<std::string>{"a.Update", "a.LateUpdate"}));
  j.clear();
  // The two halves add up: 0.01 + 0.01 makes one fixed step of 0.02, which runs ahead of Update.
  w.frame(0.01f);
  EXPECT_EQ(j.front(), "a.FixedUpdate");
}

TEST(World, StartBeforeFirstUpdateEvenWhenAddedDuringAFrame) {
  std::vector<std::string> j;
  World w;
  struct Spawner : Component {
    std::vector<std::string>* j;
    explicit Spawner(std::vector<std::string>* jj) : j(jj) {}
    bool done = false;
    void Update() override {
      if (done) return;
      done = true;
      world().createObject("late").addComponent<Recorder>(j, "late");
    }
  };
  w.createObject("s").addComponent<Spawner>(&j);
  w.step();
  EXPECT_TRUE(j.empty());  // a component added in Update waits for the next frame
  w.step();
  ASSERT_GE(j.size(), 3u);
  // Entries 0 and 1 are Awake and OnEnable, so Start comes third.
  EXPECT_EQ(j[2], "late.Start");
  EXPECT_EQ(j.back(), "late.LateUpdate");
}

TEST(World, ConfigurationErrorAbandonsOnlyThatHook) {
  World w;
  LogCapture cap(w.log());
  GameObject& o = w.createObject("rider");
  Faulty& f = o.addComponent<Faulty>();
  Counter& c = w.createObject("other").addComponent<Counter>();
  w.step();
  w.step();
  // The error ends that one call of Update: the component is called again on the next step, which
  // gives two runs and two logged errors.
  EXPECT_EQ(f.updates, 2);
  EXPECT_EQ(c.updates, 2);
  EXPECT_EQ(cap.count(LogLevel::Error), 2);
  EXPECT_TRUE(cap.contains("configuration error in rider"));
  EXPECT_TRUE(cap.contains("Faulty.Update"));
  EXPECT_TRUE(cap.contains("missing reference: missing"));
}

TEST(World, OutOfRangeChildIsAConfigurationError) {
  World w;
  LogCapture cap(w.log());
  struct Reader : Component {
    // The object has no children, so index 3 is out of range; the world catches the error and logs
    // it under the hook's name.
    void Start() override { transform().getChild(3); }
  };
  w.createObject("r").addComponent<Reader>();
  w.step();
  EXPECT_TRUE(cap.contains("Reader.Start"));
  EXPECT_TRUE(cap.contains("out of range"));
}

TEST(World, SceneLoadKeepsPersistentObjectsAndDestroysTheRest) {
  std::vector<std::string> j;
  World w;
  w.registerScene(0, "boot", [&](World& world) {
    GameObject& keep = world.createObject("keeper");
    keep.addComponent<Recorder>(&j, "keeper");
    world.dontDestroyOnLoad(keep);
    // Not marked as persistent itself: it outlives the load because its parent is kept.
    world.createObject("child", &keep.transform());
    world.createObject("boot-only").addComponent<Recorder>(&j, "bootonly");
  });
  w.registerScene(1, "level", [](World& world) { world.createObject("level-thing"); });
  w.loadScene(0);
  w.step();
  EXPECT_EQ(w.activeSceneName(), "boot");
  w.loadScene(1);
  w.loadScene(1);                           // a second request in the same frame changes nothing
  EXPECT_NE(w.find("boot-only"), nullptr);  // loading waits for the next frame
  j.clear();
  w.step();
  EXPECT_EQ(w.activeSceneIndex(), 1);
  EXPECT_NE(w.find("keeper"), nullptr);
  EXPECT_NE(w.find("child"), nullptr);
  EXPECT_EQ(w.find("boot-only"), nullptr);
  EXPECT_NE(w.find("level-thing"), nullptr);
  EXPECT_EQ(j[0], "bootonly.OnDisable");
  EXPECT_EQ(j[1], "bootonly.OnDestroy");
  EXPECT_EQ(std::count(j.begin(), j.end(), "keeper.OnDestroy"), 0);
}

TEST(World, HierarchyActivationAndLookups) {
  std::vector<std::string> j;
  World w;
  GameObject& root = w.createObject("root");
  GameObject& child = w.createObject("child", &root.transform());
  GameObject& grand = w.createObject("grand", &child.transform());
  grand.addComponent<Recorder>(&j, "g");
  w.step();
  EXPECT_EQ(root.getComponentInChildren<Recorder>(), grand.getComponent<Recorder>());
  EXPECT_EQ(grand.getComponentInParent<Recorder>(), grand.getComponent<Recorder>());
  j.clear();
  // The hook fires within this call, with no step in between, and reaches an object further down
  // the tree whose own active flag was not touched.
  child.setActive(false);
  EXPECT_FALSE(grand.activeInHierarchy());
  EXPECT_EQ(j, std::vector<std::string>{"g.OnDisable"});
  EXPECT_EQ(root.getComponentInChildren<Recorder>(), nullptr);
  EXPECT_NE(root.getComponentInChildren<Recorder>(true), nullptr);
  EXPECT_TRUE(w.findObjectsOfType<Recorder>().empty());
  EXPECT_EQ(w.findObjectsOfType<Recorder>(true).size(), 1u);
  child.setActive(true);
  EXPECT_EQ(j.back(), "g.OnEnable");
  EXPECT_EQ(child.transform().getSiblingIndex(), 0);
}

TEST(World, FindObjectsOfTypeInCreationOrder) {
  std::vector<std::string> j;
  World w;
  auto& b = w.createObject("b").addComponent<Recorder>(&j, "b");
  auto& a = w.createObject("a").addComponent<Recorder>(&j, "a");
  // Made a child of b. The order b, a, c differs from sorting by name (a, b, c) and from walking
  // down the tree (b, c, a), so neither of these can pass for creation order.
  auto& c = w.createObject("c", &w.objects()[0]->transform()).addComponent<Recorder>(&j, "c");
  auto found = w.findObjectsOfType<Recorder>();
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], &b);
  EXPECT_EQ(found[1], &a);
  EXPECT_EQ(found[2], &c);
}

TEST(World, TransformParentingKeepsOrResetsWorldPose) {
  World w;
  GameObject& p = w.createObject("p");
  p.transform().setPosition({10, 0, 0});
  p.transform().setRotation(Quaternion::euler(0, 90, 0));
  GameObject& c = w.createObject("c");
  c.transform().setPosition({10, 0, 5});
  // With true the world pose is kept and the local one is worked out. The offset from the parent
  // is (0, 0, 5) in world space; the parent's 90 degree yaw turns its right axis to -z, so local x
  // becomes -5.
  c.transform().setParent(&p.transform(), true);
  EXPECT_NEAR(c.transform().position().z, 5, 1e-5);
  EXPECT_NEAR(c.transform().localPosition().x, -5, 1e-5);  // parent's right is world back
  GameObject& d = w.createObject("d");
  d.transform().setLocalPosition({0, 0, 1});
  // With false the local pose is kept: one unit along the parent's forward axis, which now points
  // to +x, added to 10 gives 11.
  d.transform().setParent(&p.transform(), false);
  EXPECT_NEAR(d.transform().position().x, 11, 1e-5);  // forward of the parent is world right
  Vector3 local{1, 2, 3};
  Vector3 back = d.transform().inverseTransformPoint(d.transform().transformPoint(local));
  EXPECT_NEAR(back.y, 2, 1e-5);
  EXPECT_NEAR(back.z, 3, 1e-5);
  // d is already a child of p, so this would close a loop in the tree. Called outside a hook, the
  // error reaches the caller instead of the log.
  EXPECT_THROW(p.transform().setParent(&d.transform()), ConfigError);
}

TEST(World, WorldSpaceRotateSetsTheTurnTimesTheWorldRotation) {
  // Two equal chains: one turned by rotate(..., Space::World), the other by setting the world
  // rotation that turn gives; they stay equal bit for bit, at the root and two levels down.
  World w;
  auto chain = [&](const char* name) {
    GameObject& top = w.createObject(name);
    top.transform().setRotation(Quaternion::euler(10, 40, -25));
    GameObject& mid = w.createObject("mid", &top.transform());
    mid.transform().setLocalRotation(Quaternion::euler(-30, 5, 60));
    return std::pair{&top.transform(), &w.createObject("wheel", &mid.transform()).transform()};
  };
  const auto [topA, wheelA] = chain("a");
  const auto [topB, wheelB] = chain("b");
  auto expectSame = [](const Transform& a, const Transform& b, int step) {
    // Compared with == on each component, without a tolerance, so both ways of turning have to
    // round alike at every step.
    const Quaternion p = a.localRotation(), q = b.localRotation();
    EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w) << step;
  };
  for (int i = 0; i < 12; ++i) {
    const float degrees = 17.5f * static_cast<float>(i) - 90.0f;
    for (auto [a, b] : {std::pair{topA, topB}, std::pair{wheelA, wheelB}}) {
      // Read once before the turn and used for both, so that the two chains turn about the same
      // axis.
      const Vector3 axis = a->right();
      a->rotate(axis, degrees, Space::World);
      b->setRotation(Quaternion::angleAxis(degrees, axis) * b->rotation());
      expectSame(*a, *b, i);
      const Vector3 eulers(degrees, 0.5f * degrees, -degrees);
      a->rotate(eulers, Space::World);
      b->setRotation(Quaternion::euler(eulers) * b->rotation());
      expectSame(*a, *b, i);
    }
  }
}

TEST(World, InstantiateCopiesHierarchyAndComponents) {
  std::vector<std::string> j;
  World w;
  GameObject& tpl = w.createObject("cone");
  tpl.setLayer(9);
  tpl.addComponent<Recorder>(&j, "tpl");
  w.createObject("tip", &tpl.transform()).addComponent<Recorder>(&j, "tip");
  GameObject& copy = w.instantiate(tpl, {1, 2, 3}, Quaternion::identity());
  EXPECT_EQ(copy.layer(), 9);
  EXPECT_EQ(copy.transform().childCount(), 1);
  EXPECT_NE(copy.getComponent<Recorder>(), tpl.getComponent<Recorder>());
  EXPECT_EQ(copy.transform().position(), Vector3(1, 2, 3));
  // A component without a copy is a configuration error and nothing is created.
  GameObject& bad = w.createObject("bad");
  bad.addComponent<Counter>();
  size_t before = w.objects().size();
  EXPECT_THROW(w.instantiate(bad), ConfigError);
  EXPECT_EQ(w.objects().size(), before);
}

TEST(World, DeferredAndDelayedDestruction) {
  std::vector<std::string> j;
  World w;
  GameObject& o = w.createObject("o");
  Recorder& r = o.addComponent<Recorder>(&j, "o");
  Counter& c = w.createObject("timed").addComponent<Counter>();
  w.step();
  w.destroy(r);
  // destroy() merely queues the removal: the component can still be found until the next step.
  EXPECT_NE(o.getComponent<Recorder>(), nullptr);
  w.step();
  EXPECT_EQ(o.getComponent<Recorder>(), nullptr);
  w.destroy(c.gameObject(), 0.1f);
  // Four steps make 0.08 s, short of the 0.1 s delay. The two further steps make 0.12 s, so the
  // last check does not hang on how the fifth step rounds.
  for (int i = 0; i < 4; ++i) w.step();
  EXPECT_NE(w.find("timed"), nullptr);
  w.step();
  w.step();
  EXPECT_EQ(w.find("timed"), nullptr);
}

TEST(World, TimeScaleZeroStopsFixedStepsButNotRealTime) {
  World w;
  struct Fixed : Component {
    int n = 0;
    void FixedUpdate() override { ++n; }
  };
  Fixed& f = w.createObject("f").addComponent<Fixed>();
  w.step();
  EXPECT_EQ(f.n, 1);
  w.time().setTimeScale(0);
  for (int i = 0; i < 10; ++i) w.frame(0.1f);
  EXPECT_EQ(f.n, 1);
  // The first step gives 0.02 s and the ten frames 0.1 s each, 1.02 s in all. At zero scale the
  // frames still add to real time but make no fixed step due.
  EXPECT_NEAR(w.time().unscaledTime(), 1.02, 1e-6);
}
