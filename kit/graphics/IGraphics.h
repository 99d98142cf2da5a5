#pragma once

#include <atomic>
#include <memory>
#include <string>

class IPlugBase;

// The editor graphics of one plug-in instance. Lives from the plug-in's construction to its
// destruction, window open or not.
class IGraphics
{
public:
  // refreshFPS 0 or less means 25 per second.
  IGraphics(IPlugBase* plug, int width, int height, int refreshFPS);
  virtual ~IGraphics();

  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  // [any thread, no lock, no allocation] Hands parameter paramIdx's value to the editor: a plain
  // value is normalized within the parameter's range first. The controls bound to the parameter
  // take the newest value at the next ApplyPlugValues. Tells neither the host nor the plug-in.
  void SetParameterFromPlug(int paramIdx, double value, bool normalized);

  // [editor thread] Moves the controls to the values handed over since the last call.
  void ApplyPlugValues();

  // [construction thread] Prepares the back buffer.
  void PrepDraw();

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  int FPS() const { return mFPS; }
  IPlugBase* GetPlug() const { return mPlug; }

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

  IPlugBase* mPlug;
  int mWidth;
  int mHeight;
  int mFPS;
  int mNParams;
  std::unique_ptr<PlugValueSlot[]> mPlugValues;
};
