// The plane viewer: a full viewer that moves the camera within its view
// plane. Drag with the first button (or the second) to move the camera
// across the view, with the first button and Control to dolly it along the
// view; the wheel dollies. The camera's orientation never changes.
#pragma once

#include <scenewindow/SoWin.h>

class SoWinPlaneViewer : public SoWinFullViewer {
 public:
  SoWinPlaneViewer(SoWinWindow parent = nullptr, const char* name = nullptr, SbBool embed = TRUE,
                   BuildFlag flag = BUILD_ALL, Type type = BROWSER);
  ~SoWinPlaneViewer() override;

  // Plane steps, in normalized window coordinates (0..1, origin lower
  // left): what a drag with the translate or dolly button does.
  void translateCamera(const SbVec2f& from, const SbVec2f& to);
  void dollyCamera(float delta);

  SbBool processSoEvent(const SoEvent* event) override;

 protected:
  SoWinPlaneViewer(SoWinWindow parent, const char* name, SbBool embed, BuildFlag flag, Type type,
                   SbBool build);

 private:
  enum Mode { IDLE, TRANSLATE, DOLLY };
  SbVec2f normalized(const SbVec2s& position) const;

  Mode mode_ = IDLE;
  SbVec2f lastPosition_{0, 0};
};
