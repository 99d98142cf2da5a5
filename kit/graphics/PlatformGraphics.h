#pragma once

class IGraphics;
class IPlugBase;

// The editor graphics of this platform, made by the platform's window layer (kit/linux on
// Linux): an IGraphics subclass that shows the back buffer in a window. Same arguments as
// IGraphics::IGraphics. Construction thread; the caller owns the result.
IGraphics* MakePlatformGraphics(IPlugBase* plug, int width, int height, int refreshFPS);
