#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/graphics/IBitmap.h"
#include "kit/graphics/IMouseMod.h"
#include "kit/graphics/IRECT.h"
#include "kit/plug/IPlugGUI.h"

class IControl;
class IPlugBase;

// The editor graphics of one plug-in instance: the control list (index 0 the background, then
// attach order; the list owns its controls), the back buffer the controls are drawn into, the
// mouse dispatch, and the hand-over of values from the plug-in. Lives from the plug-in's
// construction to its destruction, window open or not. A platform subclass shows the back buffer
// in a window and calls the mouse handlers and OnTimer. The plug-in base holds it as its
// IPlugGUI.
//
// Threads: "editor thread" is the host's main thread, where the window, its timer, drawing and
// mouse handling run without the plug-in mutex. Only SetParameterFromPlug may be called from
// another thread (the audio thread).
class IGraphics : public IPlugGUI
{
public:
  // width, height in pixels; refreshFPS 0 or less means 25 per second.
  IGraphics(IPlugBase* plug, int width, int height, int refreshFPS);
  ~IGraphics() override;

  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  // ---- Building [construction thread] ----
  // Loads the image file with one frame and puts an opaque background control for it at (0, 0),
  // bound to no parameter, at the front of the control list.
  void AttachBackground(int id, const char* file);
  // The bitmap of resource id: taken from the process-wide image cache, or else decoded from the
  // PNG named by the last path component of file (its extension must be "png", any case) in the
  // resource folder and added to the cache. nFrames and framesAreHorizontal belong to this
  // request, not to the cache. When nothing can be loaded the bitmap has no image and size 0 x 0;
  // that failure is not cached, so a later request tries the file again.
  IBitmap LoadIBitmap(int id, const char* file, int nFrames = 1, bool framesAreHorizontal = false);
  // Appends control to the list and takes ownership (also when this throws). Returns its index.
  int AttachControl(IControl* control);
  // Allocates the back buffer: Width() x Height() pixels, cleared to 0. Left empty (nothing is
  // drawn) when the memory cannot be had.
  void PrepDraw() final;

  int NControls() const { return static_cast<int>(mControls.size()); }
  // idx 0 .. NControls()-1.
  IControl* GetControl(int idx) const { return mControls[static_cast<size_t>(idx)].get(); }

  // ---- Values from the plug-in ----
  // [any thread, no lock, no allocation, never waits] Hands parameter paramIdx's value to the
  // editor: a plain value is normalized within the parameter's range first. The controls bound
  // to the parameter take the newest value at the next ApplyPlugValues; unchanged controls are
  // not redrawn. Tells neither the host nor the plug-in.
  void SetParameterFromPlug(int paramIdx, double value, bool normalized) final;
  // [editor thread] Moves the controls to the values handed over since the last call.
  void ApplyPlugValues() final;

  // ---- Drawing [editor thread] ----
  // The timer tick: ApplyPlugValues, then, when controls are marked for redrawing, redraws the
  // union of their rectangles (within the editor), clears the marks and calls Repaint with it.
  void OnTimer();
  // True when a control with a non-empty rectangle is marked for redrawing; r (if not null) gets
  // the union of the marked rectangles.
  bool IsDirty(IRECT* r) const;
  // Redraws into the back buffer, in list order, every control whose rectangle meets r, clipped
  // to r and to the editor. Marks stay as they are.
  void Draw(const IRECT& r);
  // Marks every control for redrawing, e.g. when the window opens.
  void SetAllControlsDirty();
  // Draws frame (1 .. bitmap.N) of bitmap with its top-left corner at dest's, limited to dest,
  // clip and the back buffer: kOver blends each pixel over the buffer through its alpha,
  // kCopy stores it opaque.
  void DrawBitmapFrame(const IBitmap& bitmap, const IRECT& dest, int frame, const IRECT& clip,
                       EBlend blend);
  // Width() x Height() pixels 0xAARRGGBB, row by row, stride Width(); null before PrepDraw.
  const std::uint32_t* GetBackBuffer() const
  {
    return mBackBuffer.get();
  }

  // ---- Mouse [editor thread], positions in editor pixels ----
  // The control under a point is the last one in the list whose rectangle contains it.
  // A right press, or a left press with Cmd, asks the host for the context menu of the control's
  // parameter and does nothing else. Any other press captures the control, sends begin edit for
  // its parameter, then reaches the control. A press while a control is captured is ignored.
  void OnMouseDown(int x, int y, const IMouseMod& mod);
  // To the captured control, or else the one under the pointer; then end edit for its parameter.
  // The capture ends.
  void OnMouseUp(int x, int y, const IMouseMod& mod);
  // dX, dY: movement since the last reported position. To the captured control only, and only
  // when the pointer moved.
  void OnMouseDrag(int x, int y, int dX, int dY, const IMouseMod& mod);
  // The second press of a double click: to the control under the pointer, without capture or
  // begin edit (a right or Cmd press asks for the context menu as OnMouseDown does).
  void OnMouseDblClick(int x, int y, const IMouseMod& mod);
  // d in wheel steps, truncated toward zero; a step count of 0 goes nowhere. To the captured
  // control or else the one under the pointer, without begin or end edit.
  void OnMouseWheel(int x, int y, const IMouseMod& mod, float d);

  // ---- Platform window [editor thread]: the defaults have no window ----
  // Opens the window inside parentWindow (platform handle). False when none was opened.
  virtual bool OpenWindow(void* parentWindow)
  {
    (void)parentWindow;
    return false;
  }
  virtual void CloseWindow() {}
  virtual bool WindowIsOpen() const { return false; }
  // Puts area r of the back buffer on the screen.
  virtual void Repaint(const IRECT& r) { (void)r; }

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  int FPS() const { return mFPS; }
  IPlugBase* GetPlug() const { return mPlug; }
  IGraphics* Graphics() final { return this; }

  // The folder LoadIBitmap reads images from: the one set for testing, or else the bundle's
  // (SetBundleResourceFolder). Empty when neither is known.
  std::string ResourceFolder() const;
  // [construction thread] The folder of the bundle's images, as the platform layer found it
  // (MakePlatformGraphics gives it); empty when it found none.
  void SetBundleResourceFolder(const std::string& folder) { mBundleResourceFolder = folder; }
  // Makes LoadIBitmap read from folder instead of the bundle, in every instance (an empty folder
  // restores the bundle). For programs that are not inside a bundle, such as tests. Any thread
  // but audio.
  static void SetResourceFolderForTesting(const std::string& folder);

  // Identifier of the bundle whose resources hold the editor's images.
  std::string mBundleID;

private:
  // One slot per parameter: the newest normalized value and whether it is still to be shown.
  struct PlugValueSlot
  {
    std::atomic<double> value{0.0};
    std::atomic<bool> pending{false};
  };

  void SetControlsFromPlug(int paramIdx, double normalized);
  // Index of the control under (x, y), -1 for none.
  int GetMouseControlIdx(int x, int y) const;
  // A right press or a left press with Cmd: the host's context menu for control idx.
  bool HandleContextMenu(int idx, int x, int y, const IMouseMod& mod);

  IPlugBase* mPlug;
  int mWidth;
  int mHeight;
  int mFPS;
  int mNParams;
  std::unique_ptr<PlugValueSlot[]> mPlugValues;
  std::vector<std::unique_ptr<IControl>> mControls;
  // From calloc (see PrepDraw), so freed with free.
  struct FreeDeleter
  {
    void operator()(std::uint32_t* p) const;
  };
  std::unique_ptr<std::uint32_t[], FreeDeleter> mBackBuffer;
  std::string mBundleResourceFolder;
  // The control holding the mouse between press and release, -1 for none.
  int mCapturedIdx = -1;

  static_assert(std::atomic<double>::is_always_lock_free, "the hand-over must be lock-free");
  static_assert(std::atomic<bool>::is_always_lock_free, "the hand-over must be lock-free");
};
