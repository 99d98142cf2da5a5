#pragma once

class IGraphics;
class IPlugBase;

// The editor graphics of this platform: an IGraphics subclass that shows the back buffer in a
// window, reading its images from the resource folder of the bundle that holds the plug-in. Same
// arguments as IGraphics::IGraphics. Construction thread; the caller owns the result.
//
// Declared here so that the plug-in asks for it without naming a platform; the platform's
// window layer defines it (kit/linux, library trovek_kit_linux, on Linux), and nothing in
// kit/plug or kit/graphics calls it.
IGraphics* MakePlatformGraphics(IPlugBase* plug, int width, int height, int refreshFPS);
