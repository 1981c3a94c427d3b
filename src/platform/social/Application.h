// Facts about the running program that game code branches on. "Editor" is the development
// configuration (extra diagnostics); a device build is not in the editor. Set once at start-up
// from the command line or a build option; process-wide like the program itself.
#pragma once

namespace Engine {

class Application {
 public:
#ifdef OSTREL_EDITOR_DEFAULT
  static constexpr bool kEditorDefault = true;
#else
  static constexpr bool kEditorDefault = false;
#endif
  static bool isEditor() { return editor(); }
  static void setEditor(bool on) { editor() = on; }

 private:
  static bool& editor() {
    static bool value = kEditorDefault;
    return value;
  }
};

}  // namespace Engine
