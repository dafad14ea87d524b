// Viewers: a render area whose scene manager draws the viewer's own root,
// a headlight that follows the camera, a camera of the viewer's own when
// the scene has none, and the full viewer's flags and push buttons.
#include <Inventor/SbBox.h>
#include <Inventor/SoSceneManager.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoComplexity.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoGroup.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoRotation.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransformSeparator.h>

#include <scenewindow/SoWin.h>

#include <algorithm>
#include <cmath>

namespace {

// A new node, put into `group` as its last child; it goes again when that
// cannot be done.
template <typename Node>
Node* addNew(SoGroup* group, Node* node) {
  // The extra reference lets a throwing addChild delete the node. unrefNoDelete then leaves the
  // group's reference as the only one without deleting anything, and the returned pointer is owned
  // by the group.
  node->ref();
  try {
    group->addChild(node);
  } catch (...) {
    node->unref();
    throw;
  }
  node->unrefNoDelete();
  return node;
}

}  // namespace

SoWinViewer::SoWinViewer(SoWinWindow parent, const char* name, SbBool embed, Type, SbBool build)
    : SoWinRenderArea(parent, name, embed, TRUE, TRUE, build),
      cameraType_(SoPerspectiveCamera::getClassTypeId()) {
  // root_ keeps one reference for the viewer's life. Its children end up as the headlight group,
  // the style group, then the scene, with the viewer's own camera inserted at index 1.
  root_ = new SoSeparator;
  root_->ref();
  // A viewer that cannot be made leaves none of its nodes behind.
  try {
    // Keeps the rotation to the headlight and lets the light through.
    headlightGroup_ = addNew(root_, new SoTransformSeparator);
    headlightRotation_ = addNew(headlightGroup_, new SoRotation);
    headlight_ = addNew(headlightGroup_, new SoDirectionalLight);
    headlight_->direction.setValue(0, 0, -1);  // along the view, once rotated like the camera
    styleGroup_ = addNew(root_, new SoGroup);
    drawStyleNode_ = addNew(styleGroup_, new SoDrawStyle);
    complexityNode_ = addNew(styleGroup_, new SoComplexity);
    applyDrawStyle();
    // The base call is needed because the viewer's own setSceneGraph takes the user's scene and
    // hangs it under root_.
    SoWinRenderArea::setSceneGraph(root_);
  } catch (...) {
    // Dropping root_'s only reference deletes every child added so far.
    root_->unref();
    throw;
  }
}

SoWinViewer::~SoWinViewer() {
  // Detaches root_ from the render area before the viewer's own references go.
  SoWinRenderArea::setSceneGraph(nullptr);
  if (camera_ != nullptr) camera_->unref();
  if (home_ != nullptr) home_->unref();
  if (scene_ != nullptr) scene_->unref();
  root_->unref();
}

void SoWinViewer::setSceneGraph(SoNode* scene) {
  // Passing the current scene again neither searches for a camera nor resets home.
  if (scene == scene_) return;
  removeOwnCamera();
  if (scene_ != nullptr) {
    root_->removeChild(scene_);
    scene_->unref();
  }
  scene_ = scene;
  if (scene_ == nullptr) return;
  scene_->ref();
  root_->addChild(scene_);

  // A camera in the scene is used; otherwise the viewer adds its own.
  SoSearchAction search;
  // With FIRST, the first camera in traversal order is used.
  search.setType(SoCamera::getClassTypeId());
  search.setInterest(SoSearchAction::FIRST);
  search.apply(scene_);
  if (search.getPath() != nullptr) {
    // A camera found in the scene is only referenced; it is neither moved nor framed.
    setCamera(static_cast<SoCamera*>(search.getPath()->getTail()));
  } else {
    insertOwnCamera();
    viewAll();
  }
  // Home is saved after framing, so a reset returns to this first view.
  saveHomePosition();
}

void SoWinViewer::insertOwnCamera() {
  // A null from createInstance falls back to a perspective camera.
  auto* camera = static_cast<SoCamera*>(cameraType_.createInstance());
  if (camera == nullptr) camera = new SoPerspectiveCamera;
  // Index 1 puts the camera after headlightGroup_, a transform separator that keeps its rotation
  // to the light, and before the style group and the scene. ownCamera_ is set after setCamera
  // because setCamera calls removeOwnCamera, which would otherwise pull the previous camera_ out
  // of root_ and clear the flag.
  root_->insertChild(camera, 1);  // after the headlight, before the scene
  setCamera(camera);
  ownCamera_ = true;
}

void SoWinViewer::removeOwnCamera() {
  // Only root_'s reference is dropped here; camera_ keeps its own until setCamera or the
  // destructor.
  if (ownCamera_ && camera_ != nullptr) root_->removeChild(camera_);
  ownCamera_ = false;
}

void SoWinViewer::setCamera(SoCamera* camera) {
  if (camera == camera_) return;
  removeOwnCamera();
  // The new camera is referenced before the old one is released.
  if (camera != nullptr) camera->ref();
  if (camera_ != nullptr) camera_->unref();
  camera_ = camera;
}

void SoWinViewer::setCameraType(SoType type) {
  // Types that are not cameras, or cannot be instantiated, are ignored without notice.
  if (!type.isDerivedFrom(SoCamera::getClassTypeId()) || !type.canCreateInstance()) return;
  cameraType_ = type;
  // Only a camera the viewer made is replaced. A scene's camera stays, and the type applies the
  // next time the viewer makes one.
  if (ownCamera_ && camera_ != nullptr && camera_->getTypeId() != type) {
    SoCamera* old = camera_;
    // Keeps the old camera alive while removeOwnCamera and setCamera drop their references, so its
    // fields can still be copied.
    old->ref();
    removeOwnCamera();
    insertOwnCamera();
    camera_->position = old->position.getValue();
    camera_->orientation = old->orientation.getValue();
    camera_->focalDistance = old->focalDistance.getValue();
    old->unref();
    viewAll();
  }
}

void SoWinViewer::viewAll() {
  if (camera_ != nullptr && scene_ != nullptr) camera_->viewAll(scene_, getViewportRegion());
}

void SoWinViewer::saveHomePosition() {
  if (camera_ == nullptr) return;
  // The copy starts without references; home_ holds the only one.
  SoNode* copy = camera_->copy();
  copy->ref();
  if (home_ != nullptr) home_->unref();
  home_ = copy;
}

void SoWinViewer::resetToHomePosition() {
  if (camera_ == nullptr || home_ == nullptr) return;
  // Fields are copied only between cameras of the same type. After a camera type change, a reset
  // does nothing until home is saved again.
  if (home_->getTypeId() == camera_->getTypeId()) camera_->copyFieldValues(home_);
}

void SoWinViewer::setHeadlight(SbBool enable) {
  headlightOn_ = enable;
  headlight_->on = enable;
}

void SoWinViewer::setDrawStyle(DrawType type, DrawStyle style) {
  if (type == STILL)
    stillStyle_ = style;
  else
    interactiveStyle_ = style;
  // The style takes effect in applyDrawStyle during the next redraw.
  scheduleRedraw();
}

void SoWinViewer::applyDrawStyle() {
  DrawStyle style = stillStyle_;
  // The interactive style is used only while interactiveCount_ is above 0 and that style is not
  // VIEW_SAME_AS_STILL.
  if (interactiveCount_ > 0 && interactiveStyle_ != VIEW_SAME_AS_STILL) style = interactiveStyle_;
  // Quietly: this runs while drawing.
  const SbBool notifyStyle = drawStyleNode_->enableNotify(FALSE);
  const SbBool notifyComplexity = complexityNode_->enableNotify(FALSE);
  // Every field starts out ignored, so only the fields the chosen style sets take effect.
  // VIEW_AS_IS leaves both nodes without override.
  drawStyleNode_->style.setIgnored(TRUE);
  complexityNode_->value.setIgnored(TRUE);
  complexityNode_->type.setIgnored(TRUE);
  complexityNode_->textureQuality.setIgnored(TRUE);
  auto lines = [&](SoDrawStyle::Style s) {
    drawStyleNode_->style = s;
    drawStyleNode_->style.setIgnored(FALSE);
  };
  auto lowComplexity = [&] {
    complexityNode_->value = 0.1f;
    complexityNode_->value.setIgnored(FALSE);
  };
  switch (style) {
    case VIEW_HIDDEN_LINE:
    case VIEW_LINE:
    // Hidden-line and wireframe-overlay styles are drawn here as plain lines.
    case VIEW_WIREFRAME_OVERLAY: lines(SoDrawStyle::LINES); break;
    case VIEW_POINT: lines(SoDrawStyle::POINTS); break;
    case VIEW_NO_TEXTURE:
      complexityNode_->textureQuality = 0.0f;
      complexityNode_->textureQuality.setIgnored(FALSE);
      break;
    case VIEW_LOW_COMPLEXITY: lowComplexity(); break;
    case VIEW_BBOX:
      complexityNode_->type = SoComplexity::BOUNDING_BOX;
      complexityNode_->type.setIgnored(FALSE);
      break;
    case VIEW_LOW_RES_LINE: lines(SoDrawStyle::LINES); lowComplexity(); break;
    case VIEW_LOW_RES_POINT: lines(SoDrawStyle::POINTS); lowComplexity(); break;
    case VIEW_AS_IS:
    case VIEW_SAME_AS_STILL: break;
  }
  // A node overrides the scene's own nodes only when at least one of its fields is active.
  drawStyleNode_->setOverride(!drawStyleNode_->style.isIgnored());
  complexityNode_->setOverride(!complexityNode_->value.isIgnored() ||
                               !complexityNode_->type.isIgnored() ||
                               !complexityNode_->textureQuality.isIgnored());
  // Notification goes back to whatever state it had before.
  drawStyleNode_->enableNotify(notifyStyle);
  complexityNode_->enableNotify(notifyComplexity);
}

SoWinViewer::DrawStyle SoWinViewer::getDrawStyle(DrawType type) const {
  return type == STILL ? stillStyle_ : interactiveStyle_;
}

void SoWinViewer::setBufferingType(BufferType type) {
  buffering_ = type;
  // Every type other than BUFFER_SINGLE gives a double-buffered window.
  setDoubleBuffer(type != BUFFER_SINGLE);
}

void SoWinViewer::setAutoClippingStrategy(AutoClippingStrategy strategy, float value,
                                          SoWinAutoClippingCB* cb, void* cbData) {
  // These settings are read only by adjustClipping, on the next redraw with auto clipping on.
  clipStrategy_ = strategy;
  clipValue_ = value;
  clipCallback_ = cb;
  clipCallbackData_ = cbData;
}

void SoWinViewer::addStartCallback(SoWinViewerCB* f, void* userData) {
  startCallbacks_.push_back({f, userData});
}

void SoWinViewer::addFinishCallback(SoWinViewerCB* f, void* userData) {
  finishCallbacks_.push_back({f, userData});
}

void SoWinViewer::removeStartCallback(SoWinViewerCB* f, void* userData) {
  // Removes every entry with the same function and data. A pair added twice is called twice.
  std::erase_if(startCallbacks_, [&](const Callback& c) { return c.f == f && c.data == userData; });
}

void SoWinViewer::removeFinishCallback(SoWinViewerCB* f, void* userData) {
  std::erase_if(finishCallbacks_, [&](const Callback& c) { return c.f == f && c.data == userData; });
}

void SoWinViewer::interactiveCountInc() {
  // Callbacks run only on the step from 0 to 1; nested increments just count.
  if (interactiveCount_++ == 0) {
    scheduleRedraw();  // the interactive draw style
    // Iterating over a copy lets a callback add or remove callbacks during the loop.
    const auto calls = startCallbacks_;
    for (const auto& c : calls) c.f(c.data, this);
  }
}

void SoWinViewer::interactiveCountDec() {
  // A decrement at zero is ignored, so an unmatched call cannot wrap the count.
  if (interactiveCount_ > 0 && --interactiveCount_ == 0) {
    scheduleRedraw();  // back to the still draw style
    const auto calls = finishCallbacks_;
    for (const auto& c : calls) c.f(c.data, this);
  }
}

// The point focalDistance along the view direction, which is -z rotated by the orientation.
// camera_ must not be null.
SbVec3f SoWinViewer::focalPoint() const {
  SbVec3f direction;
  camera_->orientation.getValue().multVec(SbVec3f(0, 0, -1), direction);
  return camera_->position.getValue() + camera_->focalDistance.getValue() * direction;
}

// Both points are cast through the view volume and cut with the plane that is perpendicular to the
// view and passes through the focal point. Moving the camera by a - b keeps the scene point under
// `from` under `to`. The aspect falls back to 1 when the height is 0.
void SoWinViewer::panCamera(const SbVec2f& from, const SbVec2f& to) {
  SoCamera* camera = camera_;
  if (camera == nullptr) return;
  const SbVec2s size = getSize();
  const float aspect = size[1] > 0 ? float(size[0]) / float(size[1]) : 1.0f;
  const SbViewVolume volume = camera->getViewVolume(aspect);
  const SbPlane plane(volume.getProjectionDirection(), focalPoint());
  SbLine line;
  SbVec3f a, b;
  volume.projectPointToLine(from, line);
  plane.intersect(line, a);
  volume.projectPointToLine(to, line);
  plane.intersect(line, b);
  camera->position = camera->position.getValue() + (a - b);
}

void SoWinViewer::zoomCamera(float delta) {
  SoCamera* camera = camera_;
  if (camera == nullptr) return;
  // exp keeps zooming multiplicative: delta 0 changes nothing, and delta ln 2 doubles the
  // orthographic height or the focal distance. A perspective camera moves along its view, so the
  // focal point stays fixed.
  const float factor = std::exp(delta);
  if (camera->isOfType(SoOrthographicCamera::getClassTypeId())) {
    auto* ortho = static_cast<SoOrthographicCamera*>(camera);
    ortho->height = ortho->height.getValue() * factor;
    return;
  }
  const SbVec3f focal = focalPoint();
  const float distance = camera->focalDistance.getValue() * factor;
  SbVec3f direction;
  camera->orientation.getValue().multVec(SbVec3f(0, 0, -1), direction);
  camera->focalDistance = distance;
  camera->position = focal - distance * direction;
}

SbVec2f SoWinViewer::normalized(const SbVec2s& position) const {
  const SbVec2s size = getSize();
  // Pixels 0 to size - 1 map onto 0 to 1: with a width of 101, x 50 gives 0.5. A size of 1 or less
  // gives 0.
  return SbVec2f(size[0] > 1 ? float(position[0]) / float(size[0] - 1) : 0.0f,
                 size[1] > 1 ? float(position[1]) / float(size[1] - 1) : 0.0f);
}

void SoWinViewer::adjustClipping() {
  if (camera_ == nullptr || scene_ == nullptr) return;
  SoGetBoundingBoxAction box(getViewportRegion());
  box.apply(scene_);
  SbXfBox3f xfbox = box.getXfBoundingBox();
  if (xfbox.isEmpty()) return;
  // The box in camera space: the view looks along -z.
  SbMatrix toCamera;
  // Camera placement without scale; its inverse brings the scene box into camera space.
  toCamera.setTransform(camera_->position.getValue(), camera_->orientation.getValue(),
                        SbVec3f(1, 1, 1));
  xfbox.transform(toCamera.inverse());
  const SbBox3f inCamera = xfbox.project();
  // The nearest point has the largest z, since visible depth is -z.
  float nearDistance = -inCamera.getMax()[2];
  float farDistance = -inCamera.getMin()[2];
  if (farDistance <= 0.0f) return;  // everything behind the camera
  // A 1% margin beyond the farthest point.
  farDistance *= 1.01f;
  if (camera_->isOfType(SoPerspectiveCamera::getClassTypeId())) {
    // CONSTANT_NEAR_PLANE uses clipValue_ as the distance. Otherwise, with far 100 and clipValue_
    // 0.6, lowest is 100 × 0.4 × 0.01 = 0.4, and near becomes max(0.99 × near, 0.4).
    const float lowest = clipStrategy_ == CONSTANT_NEAR_PLANE
                             ? clipValue_
                             : farDistance * std::clamp(1.0f - clipValue_, 0.001f, 1.0f) * 0.01f;
    nearDistance = std::max(nearDistance * 0.99f, lowest);
  } else {
    // An orthographic near plane moves back by 1% of the depth plus 0.001 and may go negative.
    nearDistance = nearDistance - 0.01f * (farDistance - nearDistance) - 0.001f;
  }
  // The application's function has the last word on the near plane.
  if (clipCallback_ != nullptr)
    nearDistance = clipCallback_(clipCallbackData_, SbVec2f(nearDistance, farDistance));
  // If the callback or the geometry leaves near at or beyond far, near becomes half of far.
  if (nearDistance >= farDistance) nearDistance = farDistance * 0.5f;
  camera_->nearDistance = nearDistance;
  camera_->farDistance = farDistance;
}

void SoWinViewer::redraw() {
  if (camera_ != nullptr) {
    // Field changes here would schedule another redraw: keep them quiet.
    const SbBool notifyRotation = headlightRotation_->rotation.enableNotify(FALSE);
    // The headlight follows the camera's orientation on each redraw.
    headlightRotation_->rotation = camera_->orientation.getValue();
    headlightRotation_->rotation.enableNotify(notifyRotation);
    if (autoClipping_) {
      const SbBool n1 = camera_->nearDistance.enableNotify(FALSE);
      const SbBool n2 = camera_->farDistance.enableNotify(FALSE);
      adjustClipping();
      camera_->nearDistance.enableNotify(n1);
      camera_->farDistance.enableNotify(n2);
    }
  }
  // The draw style is applied before the base class draws.
  applyDrawStyle();
  SoWinRenderArea::redraw();
}

SoWinFullViewer::SoWinFullViewer(SoWinWindow parent, const char* name, SbBool embed,
                                 BuildFlag flag, Type type, SbBool build)
    : SoWinViewer(parent, name, embed, type, build),
      decoration_((flag & BUILD_DECORATION) != 0),
      popupMenu_((flag & BUILD_POPUP) != 0) {}

SoWinFullViewer::~SoWinFullViewer() = default;

void SoWinFullViewer::addAppPushButton(SoWinWindow button) { buttons_.push_back(button); }

void SoWinFullViewer::insertAppPushButton(SoWinWindow button, int index) {
  // The index is clamped to [0, length], so an out-of-range index inserts at the front or at the
  // end.
  index = std::clamp(index, 0, lengthAppPushButton());
  buttons_.insert(buttons_.begin() + index, button);
}

void SoWinFullViewer::removeAppPushButton(SoWinWindow button) {
  // Removes every occurrence of the button.
  std::erase(buttons_, button);
}

int SoWinFullViewer::findAppPushButton(SoWinWindow button) const {
  auto it = std::find(buttons_.begin(), buttons_.end(), button);
  // -1 when the button is absent.
  return it != buttons_.end() ? static_cast<int>(it - buttons_.begin()) : -1;
}
