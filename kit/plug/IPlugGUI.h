#pragma once

class IGraphics;

// The editor graphics as the plug-in base reaches them. kit/graphics builds on kit/plug (its
// graphics and controls hold the plug-in and call it), so the plug-in base may not include the
// graphics: it holds them through this interface, which IGraphics implements, and includes
// point one way.
class IPlugGUI
{
public:
  virtual ~IPlugGUI() = default;

  // The graphics object itself, for the plug-in and its wrapper.
  virtual IGraphics* Graphics() = 0;
  // [any thread, no lock, no allocation, never waits] Hands parameter paramIdx's value (plain,
  // or normalized when normalized is true) to the controls bound to it.
  virtual void SetParameterFromPlug(int paramIdx, double value, bool normalized) = 0;
  // [editor or construction thread] Moves the controls to the values handed over so far.
  virtual void ApplyPlugValues() = 0;
  // [construction thread] Allocates the back buffer the controls are drawn into.
  virtual void PrepDraw() = 0;
};
