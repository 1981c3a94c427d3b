/*
 * Draws the world's canvases into one bare ImGui window covering the screen, lower sorting orders
 * first so that later ones land on top. draw() sets the screen height and then each canvas's
 * scale, which toScreen() and drawTree() rely on. The walk goes parent before children, handing
 * rectangles down in canvas units and converting them to pixels only for drawing. Buttons pressed
 * on the way are gathered and clicked once the walk is over.
 */
#include "viewer/UiRenderer.h"

#include <imgui.h>

#include <algorithm>
#include <string_view>

#include "platform/core/World.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"

namespace Engine {

namespace {
ImU32 toImColor(const Color& c) { return ImGui::ColorConvertFloat4ToU32({c.r, c.g, c.b, c.a}); }
}  // namespace

void UiRenderer::toScreen(const Rect& r, float& x0, float& y0, float& x1, float& y1) const {
  // Canvas y grows upwards from the bottom; the screen's from the top.
  x0 = r.x * scale_;
  x1 = r.xMax() * scale_;
  // The top edge comes from yMax: at scale 2 on a 1080 px screen, y 10 to 60 becomes y0 = 960 and
  // y1 = 1060.
  y0 = screenH_ - r.yMax() * scale_;
  y1 = screenH_ - r.y * scale_;
}

void UiRenderer::draw(World& world, float w, float h) {
  std::vector<Canvas*> canvases = world.findObjectsOfType<Canvas>();
  if (canvases.empty()) return;
  // Stable, so canvases with equal orders keep the order they were found in.
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({w, h});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::Begin("##canvas", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollWithMouse);
  screenH_ = h;
  clicked_.clear();
  for (Canvas* c : canvases) {
    if (!c->enabled()) continue;
    scale_ = c->scaleForScreen(h);
    const Rect root = c->rectForScreen(w, h);
    for (Transform* child : c->transform().children()) drawTree(child->gameObject(), root);
  }
  ImGui::End();
  ImGui::PopStyleVar();
  // Run after the walk, so a handler that changes the object tree does not disturb the child
  // loops.
  for (Button* b : clicked_) b->click();
}

void UiRenderer::drawTree(GameObject& o, const Rect& parent) {
  if (!o.activeSelf()) return;
  // Returning here hides the whole subtree; a disabled group hides nothing.
  if (auto* g = o.getComponent<CanvasGroup>(); g && g->enabled() && !g->visible) return;
  auto* rt = o.getComponent<RectTransform>();
  const Rect r = rt ? rt->rectIn(parent) : parent;
  float x0, y0, x1, y1;
  toScreen(r, x0, y0, x1, y1);
  ImDrawList* dl = ImGui::GetWindowDrawList();

  if (auto* img = o.getComponent<Image>(); img && img->enabled() && x1 > x0 && y1 > y0)
    dl->AddRectFilled({x0, y0}, {x1, y1}, toImColor(img->color));

  if (auto* b = o.getComponent<Button>(); b && b->enabled() && x1 > x0 && y1 > y0) {
    ImGui::SetCursorScreenPos({x0, y0});
    // Every button uses the same label, so the pointer keeps their ImGui IDs apart.
    ImGui::PushID(b);
    // The item is submitted even when not interactable; only the click and the highlight are
    // dropped.
    if (ImGui::InvisibleButton("button", {x1 - x0, y1 - y0}) && b->interactable) clicked_.push_back(b);
    const bool hot = ImGui::IsItemHovered() && b->interactable;
    ImGui::PopID();
    dl->AddRectFilled({x0, y0}, {x1, y1}, toImColor(hot ? b->highlightedColor : b->normalColor), 6 * scale_);
  }

  if (auto* t = o.getComponent<Text>(); t && t->enabled() && !t->text().empty()) {
    const float size = t->fontSize * scale_;
    const float step = size * t->lineSpacing;
    std::string_view all = t->text();
    int lines = 1 + static_cast<int>(std::count(all.begin(), all.end(), '\n'));
    const int a = static_cast<int>(t->alignment);
    // For example, 5 gives col 2, row 1: right, middle.
    const int col = a % 3, row = a / 3;  // 0 left/upper, 1 centre/middle, 2 right/lower
    // The last line adds its size, not a step: three lines at size 20 and spacing 1.5 take 2 * 30
    // + 20 = 80.
    const float block = step * static_cast<float>(lines - 1) + size;
    float y = row == 0 ? y0 : row == 1 ? (y0 + y1 - block) * 0.5f : y1 - block;
    size_t start = 0;
    // With <=, a trailing newline still yields its empty last line; the final pass leaves start at
    // size + 1, ending the loop.
    while (start <= all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string_view::npos) end = all.size();
      std::string_view line = all.substr(start, end - start);
      const float lw = font_->CalcTextSizeA(size, 1e9f, 0, line.data(), line.data() + line.size()).x;
      const float x = col == 0 ? x0 : col == 1 ? (x0 + x1 - lw) * 0.5f : x1 - lw;
      dl->AddText(font_, size, {x, y}, toImColor(t->color), line.data(), line.data() + line.size());
      y += step;
      start = end + 1;
    }
  }

  for (Transform* child : o.transform().children()) drawTree(child->gameObject(), r);
}

}  // namespace Engine
