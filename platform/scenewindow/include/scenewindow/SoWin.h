// Scene-graph window binding over the window layer (platform/window.h):
// start-up on a main window and the main loop (SoWin), components living in
// a window (SoWinComponent), OpenGL widgets with a context of their own
// (SoWinGLWidget: GLX with X11, WGL on Windows), render areas that own a
// scene manager (SoWinRenderArea) and the viewers (SoWinViewer,
// SoWinFullViewer, SoWinExaminerViewer, SoWinPlaneViewer).
//
// Only the GL widget and the translation of the window system's input
// events have a half per window system; everything else is shared.
//
// Without a display every class still works on its scene (scene graph,
// camera, view all, sizes, flags); nothing is drawn, and SoWin::init says
// so once through the message sink.
#pragma once

#include <Inventor/SbColor.h>
#include <Inventor/SbLinear.h>
#include <Inventor/SbString.h>
#include <Inventor/SbTime.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoType.h>
#include <Inventor/projectors/SbSphereSheetProjector.h>
#include <platform/window.h>

#include <cstdint>
#include <vector>

class SoCamera;
class SoComplexity;
class SoDrawStyle;
class SoDirectionalLight;
class SoEvent;
class SoGLRenderAction;
class SoGroup;
class SoNode;
class SoRotation;
class SoSceneManager;
class SoSelection;
class SoSensor;
class SoSeparator;
class SoTimerSensor;

using SoWinWindow = platform::window::WindowHandle;

class SoWin {
 public:
  // Starts the scene library and the binding on the given main window.
  static SoWinWindow init(SoWinWindow topLevelWidget);
  // Starts them on a main window of the binding's own (hidden until shown),
  // of the given class, titled with the application name.
  static SoWinWindow init(const char* appName, const char* className = "SoWin");
  // Runs window-system events (X11: the display's; Windows: the thread's
  // message queue) and the scene library's sensor queues until a quit
  // message is taken (posted by exitMainLoop or a window procedure).
  static void mainLoop();
  static void exitMainLoop();
  static void show(SoWinWindow window);
  static void hide(SoWinWindow window);
  // Forgets the main window (destroys it when the binding made it) and
  // releases the binding's window classes (releaseClasses).
  static void close();
  // Whether the binding runs: from init to close.
  static bool isRunning();
  // Registers a window class of the binding (the GL widget's, the main
  // window's) unless one of that name is registered already; the binding
  // then owns it until releaseClasses unregisters it.
  static void registerClassOnce(const platform::window::WindowClass& windowClass);
  // Unregisters every class the binding owns that no window uses any more.
  // close() calls it, and so does each GL widget that goes while the binding
  // is not running, so a class that still had windows at close goes with the
  // last of them: nothing of the binding stays registered once it is closed
  // and its windows are gone.
  static void releaseClasses();
  static void useParentEventHandler(bool enable);
  static bool isUsingParentEventHandler();
  static SoWinWindow getTopLevelWidget();
  // Runs the scene library's due timer sensors and its delay queue once.
  static void processSensorQueues();
};

class SoWinComponent {
 public:
  virtual ~SoWinComponent();

  virtual void show();
  virtual void hide();
  bool isVisible() const;
  SoWinWindow getWidget() const { return widget_; }
  SoWinWindow getBaseWidget() const { return widget_; }
  SoWinWindow getShellWidget() const { return shell_; }
  SoWinWindow getParentWidget() const { return parent_; }
  bool isTopLevelShell() const { return shell_ != nullptr && shell_ == widget_; }
  void setSize(const SbVec2s& size);
  SbVec2s getSize() const { return size_; }
  void setTitle(const char* title);
  const char* getTitle() const { return title_.getString(); }
  const char* getWidgetName() const { return name_.getString(); }
  SbBool setFullScreen(SbBool enable);
  SbBool isFullScreen() const { return fullScreen_; }
  // The component whose widget is that window, or null.
  static SoWinComponent* getComponent(SoWinWindow window);
  // Destroys every component still alive, the newest first (with their
  // windows, GL contexts and scene managers): the library that holds the
  // binding is being released, and nothing of it may stay behind.
  static void destroyAll();

 protected:
  SoWinComponent(SoWinWindow parent, const char* name, SbBool embed);
  // Takes the component's window; a component not embedded in a parent
  // window is its own shell.
  void setBaseWidget(SoWinWindow widget);
  // The window the component's widget goes into: the parent, or null for a
  // top-level widget.
  SoWinWindow widgetParent() const { return embedded_ ? parent_ : nullptr; }
  // The initial size: the parent's client size, else a default.
  SbVec2s initialSize() const;
  virtual void sizeChanged(const SbVec2s& size);
  // The widget is being destroyed (by the component or with its parent).
  virtual void widgetDestroyed() {}

 private:
  void followParent(int32_t width, int32_t height);

  SoWinWindow parent_ = nullptr;
  SoWinWindow widget_ = nullptr;
  SoWinWindow shell_ = nullptr;
  bool embedded_ = true;
  SbString name_;
  SbString title_;
  SbVec2s size_{0, 0};
  SbBool fullScreen_ = FALSE;
  int32_t parentListener_ = 0;
  int32_t widgetListener_ = 0;
  // The components alive, in the order they were made (destroyAll).
  SoWinComponent* olderLive_ = nullptr;
  SoWinComponent* newerLive_ = nullptr;
};

class SoWinGLWidget : public SoWinComponent {
 public:
  enum GLModes { SO_GL_RGB = 0x01, SO_GLX_RGB = SO_GL_RGB, SO_GL_DOUBLE = 0x02,
                 SO_GLX_DOUBLE = SO_GL_DOUBLE, SO_GL_ZBUFFER = 0x04,
                 SO_GLX_ZBUFFER = SO_GL_ZBUFFER, SO_GL_OVERLAY = 0x08,
                 SO_GLX_OVERLAY = SO_GL_OVERLAY, SO_GL_STEREO = 0x10,
                 SO_GLX_STEREO = SO_GL_STEREO };

  ~SoWinGLWidget() override;

  void setBorder(SbBool enable) { border_ = enable; }
  SbBool isBorder() const { return border_; }
  virtual void setDoubleBuffer(SbBool enable) { doubleBuffer_ = enable; }
  SbBool isDoubleBuffer() const { return doubleBuffer_; }
  void setAlphaChannel(SbBool enable) { alphaChannel_ = enable; }
  SbBool getAlphaChannel() const { return alphaChannel_; }
  void setDrawToFrontBufferEnable(SbBool enable) { drawToFront_ = enable; }
  SbBool isDrawToFrontBufferEnable() const { return drawToFront_; }
  // The window the scene is drawn into.
  SoWinWindow getGLWidget() const { return getWidget(); }
  // Whether the widget has a GL context (false without a display).
  bool hasGLContext() const;
  // The scene library's cache context of this widget.
  uint32_t getCacheContext() const { return cacheContext_; }
  // Handles a raw event of the widget's window (an XEvent* with X11, a
  // platform::window::WindowMessage* on Windows): exposure redraws, input
  // goes to processEvent.
  void handleDisplayEvent(const void* displayEvent);
  // The graphics library's error code in the calling thread's current
  // context; 0 when no context is current.
  static uint32_t currentContextError();

 protected:
  SoWinGLWidget(SoWinWindow parent, const char* name, SbBool embed, int glModes);
  // Makes the widget's window and GL context; called by the constructor of
  // the most derived class that builds.
  void buildGLWidget();
  // Draws the scene; called on exposure and by render().
  virtual void redraw() = 0;
  // An input event of the widget's window (as for handleDisplayEvent).
  virtual void processEvent(const void* displayEvent) { (void)displayEvent; }
  bool makeCurrent();
  void finishFrame();
  void widgetDestroyed() override;

 private:
  // The widget's window as both halves make it: the widget class
  // (registered once, with the half's window procedure or none), the
  // window's size, parent and style. Also takes the cache context.
  struct WindowPlan {
    SbVec2s size;
    SoWinWindow parent;
    uint32_t style;
  };
  WindowPlan planWidgetWindow(platform::window::WindowProcedure procedure);
  void releaseContext();
  // The widget's window is gone for good (its destructor): while the binding
  // is not running its classes go once unused.
  static void widgetGone();

  static constexpr const char* kWidgetClass = "SoWinGLWidget";

  int glModes_;
  SbBool border_ = FALSE;
  SbBool doubleBuffer_ = TRUE;
  SbBool alphaChannel_ = FALSE;
  SbBool drawToFront_ = FALSE;
  uint32_t cacheContext_ = 0;
  void* context_ = nullptr;  // GLXContext / HGLRC
  void* surface_ = nullptr;  // XVisualInfo* / the window's own device context (HDC)
};

class SoWinRenderArea : public SoWinGLWidget {
 public:
  SoWinRenderArea(SoWinWindow parent = nullptr, const char* name = nullptr, SbBool embed = TRUE,
                  SbBool mouseInput = TRUE, SbBool keyboardInput = TRUE);
  ~SoWinRenderArea() override;

  virtual void setSceneGraph(SoNode* scene);
  virtual SoNode* getSceneGraph();
  void setSceneManager(SoSceneManager* manager);
  SoSceneManager* getSceneManager() const { return manager_; }
  void setGLRenderAction(SoGLRenderAction* action);
  SoGLRenderAction* getGLRenderAction() const;
  void setOverlayGLRenderAction(SoGLRenderAction* action) { setGLRenderAction(action); }
  SoGLRenderAction* getOverlayGLRenderAction() const { return getGLRenderAction(); }
  void setViewportRegion(const SbViewportRegion& region);
  const SbViewportRegion& getViewportRegion() const;
  void setBackgroundColor(const SbColor& color);
  const SbColor& getBackgroundColor() const;
  void setAntialiasing(SbBool smoothing, int numPasses);
  void getAntialiasing(SbBool& smoothing, int& numPasses) const;
  void setAutoRedraw(SbBool enable) { autoRedraw_ = enable; }
  SbBool isAutoRedraw() const { return autoRedraw_; }
  void render() { redraw(); }
  void renderOverlay() {}
  void scheduleRedraw();
  void redrawOnSelectionChange(SoSelection* selection);
  void redrawOverlayOnSelectionChange(SoSelection* selection) { redrawOnSelectionChange(selection); }
  // Hands a scene event to the area (the viewers take it first); true when
  // it was used.
  virtual SbBool processSoEvent(const SoEvent* event);

 protected:
  SoWinRenderArea(SoWinWindow parent, const char* name, SbBool embed, SbBool mouseInput,
                  SbBool keyboardInput, SbBool build);
  void redraw() override;
  void processEvent(const void* displayEvent) override;
  void sizeChanged(const SbVec2s& size) override;

 private:
  static void renderCallback(void* self, SoSceneManager* manager);
  // Deactivates and deletes the area's own scene manager.
  void releaseOwnManager();

  SoSceneManager* manager_ = nullptr;
  SoSceneManager* ownManager_ = nullptr;
  SbBool autoRedraw_ = TRUE;
  SbBool mouseInput_, keyboardInput_;
  SoSelection* redrawSelection_ = nullptr;
  // The area's own colour: its address stays the area's for the host (the
  // scene manager hands out a shared copy).
  SbColor background_{0, 0, 0};
};

typedef void SoWinViewerCB(void* userData, class SoWinViewer* viewer);
typedef float SoWinAutoClippingCB(void* data, const SbVec2f& nearFar);

class SoWinViewer : public SoWinRenderArea {
 public:
  enum Type { BROWSER, EDITOR };
  enum DrawStyle { VIEW_AS_IS, VIEW_HIDDEN_LINE, VIEW_NO_TEXTURE, VIEW_LOW_COMPLEXITY, VIEW_LINE,
                   VIEW_POINT, VIEW_BBOX, VIEW_LOW_RES_LINE, VIEW_LOW_RES_POINT,
                   VIEW_SAME_AS_STILL, VIEW_WIREFRAME_OVERLAY };
  enum DrawType { STILL = 0, INTERACTIVE };
  enum BufferType { BUFFER_SINGLE, BUFFER_DOUBLE, BUFFER_INTERACTIVE };
  enum AutoClippingStrategy { VARIABLE_NEAR_PLANE, CONSTANT_NEAR_PLANE };

  ~SoWinViewer() override;

  void setSceneGraph(SoNode* scene) override;
  SoNode* getSceneGraph() override { return scene_; }
  virtual void setCamera(SoCamera* camera);
  SoCamera* getCamera() const { return camera_; }
  virtual void setCameraType(SoType type);
  SoType getCameraType() const { return cameraType_; }
  virtual void viewAll();
  virtual void saveHomePosition();
  virtual void resetToHomePosition();
  virtual void setViewing(SbBool enable) { viewing_ = enable; }
  SbBool isViewing() const { return viewing_; }
  void setCursorEnabled(SbBool enable) { cursor_ = enable; }
  SbBool isCursorEnabled() const { return cursor_; }
  void setHeadlight(SbBool enable);
  SbBool isHeadlight() const { return headlightOn_; }
  SoDirectionalLight* getHeadlight() const { return headlight_; }
  void setDrawStyle(DrawType type, DrawStyle style);
  DrawStyle getDrawStyle(DrawType type) const;
  void setBufferingType(BufferType type);
  BufferType getBufferingType() const { return buffering_; }
  void setAutoClipping(SbBool enable) { autoClipping_ = enable; }
  SbBool isAutoClipping() const { return autoClipping_; }
  void setAutoClippingStrategy(AutoClippingStrategy strategy, float value = 0.6f,
                               SoWinAutoClippingCB* cb = nullptr, void* cbData = nullptr);
  void setStereoViewing(SbBool enable) { stereoType_ = enable ? 1 : 0; }
  SbBool isStereoViewing() const { return stereoType_ != 0; }
  SbBool setStereoType(int type) { stereoType_ = type; return TRUE; }
  int getStereoType() const { return stereoType_; }
  void setStereoOffset(float offset) { stereoOffset_ = offset; }
  float getStereoOffset() const { return stereoOffset_; }
  void setDetailSeek(SbBool enable) { detailSeek_ = enable; }
  SbBool isDetailSeek() const { return detailSeek_; }
  void setSeekTime(float seconds) { seekTime_ = seconds; }
  float getSeekTime() const { return seekTime_; }
  void addStartCallback(SoWinViewerCB* f, void* userData = nullptr);
  void addFinishCallback(SoWinViewerCB* f, void* userData = nullptr);
  void removeStartCallback(SoWinViewerCB* f, void* userData = nullptr);
  void removeFinishCallback(SoWinViewerCB* f, void* userData = nullptr);

  // Camera steps of the viewers' drags, in normalized window coordinates
  // (0..1, origin lower left): move the camera in its view plane so that the
  // point under `from` comes under `to`; move it towards (delta < 0) or away
  // from the focal point by the factor e^delta (orthographic cameras change
  // their height instead).
  void panCamera(const SbVec2f& from, const SbVec2f& to);
  void zoomCamera(float delta);

 protected:
  SoWinViewer(SoWinWindow parent, const char* name, SbBool embed, Type type, SbBool build);
  void redraw() override;
  // Interaction start and end (calls the start and finish callbacks).
  void interactiveCountInc();
  void interactiveCountDec();
  // Sets near and far from the scene's bounding box along the view.
  void adjustClipping();
  SbVec3f focalPoint() const;
  SbVec2f normalized(const SbVec2s& position) const;

 private:
  struct Callback { SoWinViewerCB* f; void* data; };
  void insertOwnCamera();
  void removeOwnCamera();
  // Sets the style nodes for the draw style in force (the interactive one
  // while an interaction runs).
  void applyDrawStyle();

  SoSeparator* root_ = nullptr;     // headlight group, own camera, scene
  SoGroup* headlightGroup_ = nullptr;
  SoGroup* styleGroup_ = nullptr;  // draw style and complexity overrides
  SoDrawStyle* drawStyleNode_ = nullptr;
  SoComplexity* complexityNode_ = nullptr;
  SoRotation* headlightRotation_ = nullptr;
  SoDirectionalLight* headlight_ = nullptr;
  SoNode* scene_ = nullptr;
  SoCamera* camera_ = nullptr;
  bool ownCamera_ = false;
  SoType cameraType_;
  SoNode* home_ = nullptr;  // copy of the camera at the home position
  SbBool viewing_ = TRUE, cursor_ = TRUE, headlightOn_ = TRUE, autoClipping_ = TRUE;
  SbBool detailSeek_ = TRUE;
  DrawStyle stillStyle_ = VIEW_AS_IS, interactiveStyle_ = VIEW_SAME_AS_STILL;
  BufferType buffering_ = BUFFER_DOUBLE;
  AutoClippingStrategy clipStrategy_ = VARIABLE_NEAR_PLANE;
  float clipValue_ = 0.6f;
  SoWinAutoClippingCB* clipCallback_ = nullptr;  // given the near and far, gives the near
  void* clipCallbackData_ = nullptr;
  int stereoType_ = 0;
  float stereoOffset_ = 0.1f;
  float seekTime_ = 2.0f;
  int interactiveCount_ = 0;
  std::vector<Callback> startCallbacks_, finishCallbacks_;
};

class SoWinFullViewer : public SoWinViewer {
 public:
  enum BuildFlag { BUILD_NONE = 0x00, BUILD_DECORATION = 0x01, BUILD_POPUP = 0x02,
                   BUILD_ALL = BUILD_DECORATION | BUILD_POPUP };

  ~SoWinFullViewer() override;

  void setDecoration(SbBool enable) { decoration_ = enable; }
  SbBool isDecoration() const { return decoration_; }
  void setPopupMenuEnabled(SbBool enable) { popupMenu_ = enable; }
  SbBool isPopupMenuEnabled() const { return popupMenu_; }
  SoWinWindow getRenderAreaWidget() const { return getGLWidget(); }
  SoWinWindow getAppPushButtonParent() const { return getWidget(); }
  void addAppPushButton(SoWinWindow button);
  void insertAppPushButton(SoWinWindow button, int index);
  void removeAppPushButton(SoWinWindow button);
  int findAppPushButton(SoWinWindow button) const;
  int lengthAppPushButton() const { return static_cast<int>(buttons_.size()); }
  void setEventHandlerWindow(SoWinWindow window) { eventWindow_ = window; }
  SoWinWindow getEventHandlerWindow() const { return eventWindow_; }

 protected:
  SoWinFullViewer(SoWinWindow parent, const char* name, SbBool embed, BuildFlag flag, Type type,
                  SbBool build);

 private:
  SbBool decoration_, popupMenu_;
  std::vector<SoWinWindow> buttons_;
  SoWinWindow eventWindow_ = nullptr;
};

class SoWinExaminerViewer : public SoWinFullViewer {
 public:
  SoWinExaminerViewer(SoWinWindow parent = nullptr, const char* name = nullptr,
                      SbBool embed = TRUE, BuildFlag flag = BUILD_ALL, Type type = BROWSER);
  ~SoWinExaminerViewer() override;

  void setFeedbackSize(int size) { if (size > 0) feedbackSize_ = size; }
  int getFeedbackSize() const { return feedbackSize_; }
  void setFeedbackVisibility(SbBool enable) { feedbackVisible_ = enable; }
  SbBool isFeedbackVisible() const { return feedbackVisible_; }
  void setAnimationEnabled(SbBool enable);
  SbBool isAnimationEnabled() const { return animationEnabled_; }
  SbBool isAnimating() const;
  void stopAnimating();
  void setViewing(SbBool enable) override;

  // The trackball step of a rotating drag, in normalized window
  // coordinates (0..1, origin lower left).
  void rotateCamera(const SbVec2f& from, const SbVec2f& to);

  SbBool processSoEvent(const SoEvent* event) override;

 protected:
  SoWinExaminerViewer(SoWinWindow parent, const char* name, SbBool embed, BuildFlag flag,
                      Type type, SbBool build);

 private:
  enum Mode { IDLE, ROTATE, PAN, ZOOM };
  static void spinCallback(void* self, SoSensor* sensor);
  void spin(const SbRotation& rotation);

  int feedbackSize_ = 20;
  SbBool feedbackVisible_ = FALSE;
  SbBool animationEnabled_ = TRUE;
  Mode mode_ = IDLE;
  SbVec2f lastPosition_{0, 0};
  SbTime lastMotionTime_;
  SbRotation lastRotation_;
  SbSphereSheetProjector projector_;
  SoTimerSensor* spinSensor_ = nullptr;
};

// The plane viewer: the camera moves in its view plane. Drag with the first
// button to pan, with the second button or the first and Control to zoom;
// the wheel zooms.
class SoWinPlaneViewer : public SoWinFullViewer {
 public:
  SoWinPlaneViewer(SoWinWindow parent = nullptr, const char* name = nullptr, SbBool embed = TRUE,
                   BuildFlag flag = BUILD_ALL, Type type = BROWSER);
  ~SoWinPlaneViewer() override;

  SbBool processSoEvent(const SoEvent* event) override;

 private:
  enum Mode { IDLE, PAN, ZOOM };
  Mode mode_ = IDLE;
  SbVec2f lastPosition_{0, 0};
};
