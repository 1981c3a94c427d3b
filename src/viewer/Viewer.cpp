#include "viewer/Viewer.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/core/Files.h"
#include "platform/core/World.h"
#include "viewer/SceneRenderer.h"
#include "viewer/UiRenderer.h"
#include "viewer/WindowKeys.h"

namespace Engine {

namespace {

// Tried in order; the first that exists and loads is used.
const char* kFontPaths[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

}  // namespace

// A variable that is set but empty counts as no display.
bool displayAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

struct Viewer::Impl {
  ViewerOptions options;
  GLFWwindow* window = nullptr;
  bool glfwUp = false, imguiUp = false;
  std::unique_ptr<SceneRenderer> scene;
  std::unique_ptr<UiRenderer> ui;
  ImFont* font = nullptr;
  ViewerStats stats;
  double lastMouseX = 0;
  bool haveMouse = false;
  WindowKeys keys;
  Input* input = nullptr;                    // the running world's, while it runs
  GLFWkeyfun previousKeyCallback = nullptr;  // ImGui's, called first
  long debugPressesSeen = 0;
  bool padVertical = false, padHorizontal = false;  // the pad set these axes last frame
  double fpsShown = 0, fpsWindowStart = 0;
  long fpsWindowFrames = 0;

  // Runs after a failed open() too, so each step checks what was really set up. The scene goes
  // first, while the GL context still exists; the ImGui backends shut down before their context
  // and window, and GLFW ends last.
  ~Impl() {
    scene.reset();
    if (imguiUp) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplGlfw_Shutdown();
      ImGui::DestroyContext();
    }
    if (window) glfwDestroyWindow(window);
    if (glfwUp) glfwTerminate();
  }

  // The first joystick that GLFW's mapping database knows as a gamepad, if any.
  bool readPad(PadState& pad) {
    for (int j = GLFW_JOYSTICK_1; j <= GLFW_JOYSTICK_LAST; ++j) {
      GLFWgamepadstate st;
      if (!glfwJoystickIsGamepad(j) || !glfwGetGamepadState(j, &st)) continue;
      // The pad's arrays must be no longer than GLFW's, which hold 6 axes and 15 buttons.
      for (size_t i = 0; i < pad.axes.size(); ++i) pad.axes[i] = st.axes[i];
      for (size_t i = 0; i < pad.buttons.size(); ++i) pad.buttons[i] = st.buttons[i] == GLFW_PRESS;
      return true;
    }
    return false;
  }

  // Every key event, as it comes: a press released again before the next frame is still seen.
  static void onKey(GLFWwindow* w, int key, int scancode, int action, int mods) {
    auto* m = static_cast<Impl*>(glfwGetWindowUserPointer(w));
    if (!m) return;
    if (m->previousKeyCallback) m->previousKeyCallback(w, key, scancode, action, mods);
    if (m->input) m->keys.event(*m->input, key, action, ImGui::GetIO().WantCaptureKeyboard);
  }

  void feedInput(World& world) {
    Input& in = world.input();
    const bool typing = ImGui::GetIO().WantCaptureKeyboard;
    PadState pad;
    const bool havePad = readPad(pad);
    std::function<bool(Key)> padKeys;
    if (havePad) padKeys = [&](Key k) { return padHolds(pad, options.gamepad, k); };
    keys.frame(in, padKeys, typing);
    // A resting pad leaves the axes to the keys; a moved stick or trigger sets them directly.
    const PadAxes axes = havePad ? padAxes(pad) : PadAxes{};
    if (axes.vertical)
      in.setAxis("Vertical", axes.verticalValue);
    else if (padVertical)
      in.clearAxis("Vertical");
    if (axes.horizontal)
      in.setAxis("Horizontal", axes.horizontalValue);
    else if (padHorizontal)
      in.clearAxis("Horizontal");
    padVertical = axes.vertical;
    padHorizontal = axes.horizontal;
    double mx = 0, my = 0;
    glfwGetCursorPos(window, &mx, &my);
    // Pointer motion in the units of the common engine default: pixels × 0.1 per frame.
    in.setAxis("Mouse X", (haveMouse ? static_cast<float>(mx - lastMouseX) * 0.1f : 0.0f) + axes.mouseX);
    lastMouseX = mx;
    haveMouse = true;
  }

  // The viewer's own key: F3 switches the collider view on each of its presses (read once the
  // world's frame has counted them).
  void switchDebugView(const Input& in) {
    const long presses = in.pressCount(Key::F3);
    if ((presses - debugPressesSeen) % 2 != 0) options.debugView = !options.debugView;
    debugPressesSeen = presses;
  }

  bool saveScreenshot(int w, int h, std::string* error) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    stbi_flip_vertically_on_write(1);  // GL's rows start at the bottom
    const std::string& path = options.screenshot;
    // Encoded in memory and written whole, so a failed write reports its reason and leaves
    // any older screenshot as it was.
    std::string png;
    auto append = [](void* to, void* data, int size) {
      static_cast<std::string*>(to)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &png, w, h, 3, px.data(), w * 3)) {
      if (error) *error = path + ": cannot encode the screenshot PNG";
      return false;
    }
    try {
      writeFileAtomic(path, png);
    } catch (const FileError& e) {
      if (error) *error = path + ": cannot write the screenshot PNG (" + e.reason() + ")";
      return false;
    }
    return true;
  }

  // The foreground list lies above the ImGui windows, so canvases cannot cover the number. It
  // reads 0 until run() has finished its first half-second measurement.
  void drawOverlay() {
    if (!options.showFps) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::GetForegroundDrawList()->AddText(
        ImGui::GetFont(), 16, {vp->Size.x - 90, 6}, IM_COL32(255, 255, 255, 200),
        (std::to_string(static_cast<int>(fpsShown + 0.5)) + " fps").c_str());
  }
};

Viewer::Viewer(ViewerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
Viewer::~Viewer() = default;
const ViewerStats& Viewer::stats() const { return impl_->stats; }

bool Viewer::open(std::string* error) {
  Impl& m = *impl_;
  // A software GL allocates and frees its vertex buffers on every draw; kept in the heap rather
  // than mapped and unmapped each time, they stop costing fresh pages (page faults) per frame.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  if (!displayAvailable()) {
    if (error) *error = "no display (DISPLAY is not set); run under xvfb-run for a headless screen";
    return false;
  }
  if (!glfwInit()) {
    if (error) *error = "GLFW could not start (no usable display)";
    return false;
  }
  m.glfwUp = true;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  // Multisampling is the scene renderer's own framebuffer, so it can be chosen once the GL is known.
  glfwWindowHint(GLFW_SAMPLES, 0);
  m.window = glfwCreateWindow(m.options.width, m.options.height, m.options.title.c_str(), nullptr, nullptr);
  if (!m.window) {
    if (error) *error = "no OpenGL 3.3 core window could be opened";
    return false;
  }
  glfwMakeContextCurrent(m.window);
  glfwSwapInterval(0);  // measure the real rate; physics keeps its own step anyway
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK) {
    if (error) *error = "GLEW could not load the OpenGL functions";
    return false;
  }
  glGetError();  // GLEW's probe of a core context leaves GL_INVALID_ENUM behind
  glEnable(GL_MULTISAMPLE);
  glEnable(GL_PROGRAM_POINT_SIZE);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  // Latin-1 and the general punctuation (dashes, ellipsis, quotes) that HUD messages use.
  static const ImWchar kGlyphs[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
  for (const char* p : kFontPaths)
    if (std::filesystem::exists(p) && (m.font = io.Fonts->AddFontFromFileTTF(p, 32.0f, nullptr, kGlyphs)))
      break;
  if (!m.font) m.font = io.Fonts->AddFontDefault();
  ImGui_ImplGlfw_InitForOpenGL(m.window, true);
  // Keys come from their events; ImGui's own callback, installed just above, sees each one first.
  glfwSetWindowUserPointer(m.window, &m);
  m.previousKeyCallback = glfwSetKeyCallback(m.window, Impl::onKey);
  ImGui_ImplOpenGL3_Init("#version 330");
  m.imguiUp = true;

  m.scene = std::make_unique<SceneRenderer>();
  if (!m.scene->init(error)) return false;
  m.scene->setShadows(m.options.shadows);
  m.scene->setAntialiasing(m.options.antialiasing);
  m.stats.samples = m.scene->antialiasing();
  m.ui = std::make_unique<UiRenderer>(m.font);
  return true;
}

bool Viewer::run(World& world, std::string* error) {
  Impl& m = *impl_;
  if (!m.window) {
    if (error) *error = "the viewer window is not open";
    return false;
  }
  bool ok = true;
  bool last = false;
  auto previous = world.onRender;
  m.input = &world.input();
  m.debugPressesSeen = world.input().pressCount(Key::F3);
  world.onRender = [&] {
    m.switchDebugView(world.input());
    int w = 0, h = 0;
    glfwGetFramebufferSize(m.window, &w, &h);
    m.scene->draw(world, w, h, m.options.drawColliders, m.options.debugView);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    int ww = 0, wh = 0;
    glfwGetWindowSize(m.window, &ww, &wh);
    m.ui->draw(world, static_cast<float>(ww), static_cast<float>(wh));
    m.drawOverlay();
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (last && !m.options.screenshot.empty()) ok = m.saveScreenshot(w, h, error) && ok;
    glfwSwapBuffers(m.window);
  };

  const double start = glfwGetTime();
  double before = start;
  m.fpsWindowStart = start;
  while (!glfwWindowShouldClose(m.window)) {
    glfwPollEvents();
    m.feedInput(world);
    if (beforeFrame) beforeFrame(world);
    const double now = glfwGetTime();
    const float dt = m.options.frameTime > 0 ? m.options.frameTime : static_cast<float>(now - before);
    before = now;
    last = (m.options.frames > 0 && m.stats.frames + 1 >= m.options.frames) ||
           (stopRequested && stopRequested());
    world.frame(dt);
    ++m.stats.frames;
    ++m.fpsWindowFrames;
    const double after = glfwGetTime();
    if (after - m.fpsWindowStart >= 0.5) {
      m.fpsShown = static_cast<double>(m.fpsWindowFrames) / (after - m.fpsWindowStart);
      m.fpsWindowStart = after;
      m.fpsWindowFrames = 0;
    }
    if (last || world.quitRequested()) break;
  }
  m.stats.seconds = glfwGetTime() - start;
  world.onRender = previous;
  m.input = nullptr;
  return ok;
}

}  // namespace Engine
