// An examiner viewer that always lives in a container window of its own,
// made inside the host's parent window. The host positions and sizes the
// container like any child window; the viewer's widgets live inside it.
#pragma once

#include <scenewindow/SoWin.h>

class UbSoWinExaminerViewer : public SoWinExaminerViewer {
 public:
  // The viewer is always embedded in its container, whatever `embed` says.
  // A viewer that cannot be made (memory ran out) leaves no container
  // behind, counted or registered, and posts no quit message.
  UbSoWinExaminerViewer(SoWinWindow parent, const char* name, SbBool embed, BuildFlag flag,
                        Type type);
  // Destroys the container (and with it the viewer's widgets) first, then
  // the viewer.
  ~UbSoWinExaminerViewer() override;

  SoWinWindow getContainer() const { return container_; }

  // Unregisters the container class when no container window is left (a
  // container may have gone with its parent, uncounted): the count starts
  // again at 0 and the next viewer registers the class again. The stop of
  // the window binding calls it, and so does a viewer that goes while the
  // binding is not running.
  static void releaseContainerClass();

  // Whether a container's destruction posts the quit message (it does, but
  // not for the containers that go when the library is released: the host
  // deleted no viewer then, and its own message loop must go on).
  static void setQuitOnDestroy(bool post);

  // Class-wide container state (tests).
  static int32_t containerCount();
  static bool isContainerClassRegistered();

  static constexpr const char* kContainerClass = "UbSoWinExaminerViewer";
  static constexpr int32_t kContainerWidth = 500;
  static constexpr int32_t kContainerHeight = 421;

 private:
  class NewContainer;
  UbSoWinExaminerViewer(NewContainer&& container, const char* name, BuildFlag flag, Type type);

  SoWinWindow container_;
};
