/*
 * Carries parameter values from the plug-in to the controls, composes the controls into a memory
 * back buffer and routes mouse events to them. A value waits in its parameter's atomic slot until
 * OnTimer applies it and marks the controls it changes; the same tick redraws the union of the
 * marked rectangles and passes it to Repaint. Bitmap controls draw by calling back into
 * DrawBitmapFrame, which does nothing until PrepDraw has made the buffer. Drawing walks the
 * control list forwards and hit testing walks it backwards, so the topmost control gets the mouse.
 */
#include "kit/graphics/IGraphics.h"

#include <cctype>
#include <cmath>
#include <mutex>

#include "kit/graphics/IBitmapControl.h"
#include "kit/graphics/IControl.h"
#include "kit/graphics/IImageCache.h"
#include "kit/graphics/LICE_PNG.h"
#include "kit/plug/IPlugBase.h"

namespace
{
std::mutex& ResourceFolderMutex()
{
  static std::mutex mutex;
  return mutex;
}

std::string& ResourceFolderForTesting()
{
  static std::string folder;
  return folder;
}

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
  size_t i = 0;
  // The casts matter because tolower is undefined for a negative char other than EOF.
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  // Both strings must end together: "pn" and "pngx" each fail against "png".
  return i == a.size() && !b[i];
}

// The image that file names: "<dir>/NAME.png" is NAME.png in folder.
std::unique_ptr<LICE_MemBitmap> LoadResourcePNG(const std::string& folder, const char* file)
{
  if (!file)
    return nullptr;
  const std::string path(file);
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || !EqualsIgnoringCase(path.substr(dot + 1), "png"))
    return nullptr;
  // For "img/knob.PNG" slash is 3, start is 4 and dot is 8, so the name is "knob" and the file
  // opened is "knob.png" with a lower-case extension.
  const size_t slash = path.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  // Rejects an empty name: "img/.png" has both dot and start at 4.
  if (dot <= start)
    return nullptr;
  if (folder.empty())
    return nullptr;
  return LICE_LoadPNG((folder + "/" + path.substr(start, dot - start) + ".png").c_str());
}

// Source over destination with the source's alpha, weight 1.0; the colour treats the
// destination as opaque (it is, once the background is drawn).
std::uint32_t BlendOver(std::uint32_t dst, std::uint32_t src)
{
  const std::uint32_t a = src >> 24;
  if (a == 255)
    return src;
  if (a == 0)
    return dst;
  const std::uint32_t ia = 255 - a;
  // Adding 127 before dividing by 255 rounds to the nearest integer. With a = 128, s = 200 and d =
  // 100 the colour is (25600 + 12700 + 127) / 255 = 150. No channel can exceed 255, so none spills
  // into its neighbour.
  std::uint32_t out = (a + ((dst >> 24) * ia + 127) / 255) << 24;
  for (int shift = 0; shift < 24; shift += 8)
  {
    const std::uint32_t s = (src >> shift) & 0xffu;
    const std::uint32_t d = (dst >> shift) & 0xffu;
    out |= ((s * a + d * ia + 127) / 255) << shift;
  }
  return out;
}
} // namespace

// plug must not be null. The slot count is fixed here, so SetParameterFromPlug ignores any
// parameter added to the plug-in afterwards.
IGraphics::IGraphics(IPlugBase* plug, int width, int height, int refreshFPS)
  : mPlug(plug)
  , mWidth(width)
  , mHeight(height)
  , mFPS(refreshFPS > 0 ? refreshFPS : 25)
  , mNParams(plug->NParams())
  , mPlugValues(new PlugValueSlot[static_cast<size_t>(plug->NParams())])
{
}

IGraphics::~IGraphics() = default;

std::string IGraphics::ResourceFolder() const
{
  {
    // The returned copy is made while the lock is held, because another thread may be replacing
    // the string.
    std::lock_guard<std::mutex> lock(ResourceFolderMutex());
    if (!ResourceFolderForTesting().empty())
      return ResourceFolderForTesting();
  }
  return mBundleResourceFolder;
}

void IGraphics::SetResourceFolderForTesting(const std::string& folder)
{
  std::lock_guard<std::mutex> lock(ResourceFolderMutex());
  ResourceFolderForTesting() = folder;
}

void IGraphics::AttachBackground(int id, const char* file)
{
  const IBitmap bitmap = LoadIBitmap(id, file, 1, false);
  std::unique_ptr<IControl> background(
    new IBitmapControl(mPlug, 0, 0, -1, bitmap, EBlend::kCopy));
  // Inserting at the front moves controls already in the list up by one, which outdates indices
  // returned by earlier AttachControl calls.
  mControls.insert(mControls.begin(), std::move(background));
}

IBitmap IGraphics::LoadIBitmap(int id, const char* file, int nFrames, bool framesAreHorizontal)
{
  IBitmap bitmap;
  bitmap.N = nFrames;
  bitmap.mFramesAreHorizontal = framesAreHorizontal;
  // The loader runs inside FindOrLoad, so capturing file by value as a pointer is enough. It locks
  // the resource folder mutex while the cache mutex is held; taking the two in the opposite order
  // elsewhere could deadlock.
  const LICE_MemBitmap* image = IImageCache::Get().FindOrLoad(
    id, [this, file] { return LoadResourcePNG(ResourceFolder(), file); });
  if (image)
  {
    bitmap.mData = image;
    bitmap.W = image->width;
    bitmap.H = image->height;
  }
  return bitmap;
}

int IGraphics::AttachControl(IControl* control)
{
  // Ownership is taken before push_back, which can throw while growing the list; the control is
  // then still deleted.
  std::unique_ptr<IControl> owned(control);
  mControls.push_back(std::move(owned));
  return NControls() - 1;
}

void IGraphics::PrepDraw()
{
  // Releasing the old buffer first avoids holding two at once, and leaves none when the size is
  // not positive.
  mBackBuffer.reset();
  if (mWidth <= 0 || mHeight <= 0)
    return;
  // calloc rather than a cleared vector: memory this large comes zeroed from the system, so the
  // pages stay uncommitted until something is drawn into them, and an instance whose editor is
  // never drawn costs no memory for it.
  mBackBuffer.reset(static_cast<std::uint32_t*>(
    std::calloc(static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight), sizeof(std::uint32_t))));
}

void IGraphics::FreeDeleter::operator()(std::uint32_t* p) const
{
  std::free(p);
}

void IGraphics::SetParameterFromPlug(int paramIdx, double value, bool normalized)
{
  if (paramIdx < 0 || paramIdx >= mNParams)
    return;
  const double n = normalized ? value : mPlug->GetParam(paramIdx)->ToNormalized(value);
  PlugValueSlot& slot = mPlugValues[static_cast<size_t>(paramIdx)];
  // The value goes in before the flag. The release store pairs with the acquire in
  // ApplyPlugValues, so a reader that sees the flag also sees this value or a newer one.
  slot.value.store(n, std::memory_order_relaxed);
  slot.pending.store(true, std::memory_order_release);
}

void IGraphics::ApplyPlugValues()
{
  for (int i = 0; i < mNParams; ++i)
  {
    PlugValueSlot& slot = mPlugValues[static_cast<size_t>(i)];
    // The flag is cleared before the value is read. A value stored in between is at worst applied
    // twice; reading first could lose it.
    if (slot.pending.exchange(false, std::memory_order_acquire))
      SetControlsFromPlug(i, slot.value.load(std::memory_order_relaxed));
  }
}

void IGraphics::SetControlsFromPlug(int paramIdx, double normalized)
{
  // Several controls may share a parameter, so the search does not stop at the first match.
  for (const std::unique_ptr<IControl>& control : mControls)
    if (control->ParamIdx() == paramIdx)
      control->SetValueFromPlug(normalized);
}

void IGraphics::OnTimer()
{
  ApplyPlugValues();
  IRECT area;
  if (!IsDirty(&area))
    return;
  area = area.Intersect(IRECT(0, 0, mWidth, mHeight));
  Draw(area);
  // Draw leaves the marks set, so they are cleared here. Controls lying outside the editor are
  // cleared too, even though nothing was drawn for them.
  for (const std::unique_ptr<IControl>& control : mControls)
    control->SetClean();
  if (!area.Empty())
    Repaint(area);
}

bool IGraphics::IsDirty(IRECT* r) const
{
  IRECT area;
  // The union also covers the space between marked controls: (0, 0, 10, 10) and (90, 90, 100, 100)
  // give (0, 0, 100, 100).
  for (const std::unique_ptr<IControl>& control : mControls)
    if (control->IsDirty())
      area = area.Union(control->GetRECT());
  if (r)
    *r = area;
  return !area.Empty();
}

void IGraphics::Draw(const IRECT& r)
{
  const IRECT area = r.Intersect(IRECT(0, 0, mWidth, mHeight));
  if (area.Empty() || !mBackBuffer)
    return;
  // Unmarked controls in the area are redrawn as well. The opaque background comes first and wipes
  // the old pixels, so translucent controls do not blend over their own previous image.
  for (const std::unique_ptr<IControl>& control : mControls)
  {
    const IRECT clip = control->GetRECT().Intersect(area);
    if (!clip.Empty())
      control->Draw(*this, clip);
  }
}

void IGraphics::SetAllControlsDirty()
{
  for (const std::unique_ptr<IControl>& control : mControls)
    control->SetDirty(false);
}

void IGraphics::DrawBitmapFrame(const IBitmap& bitmap, const IRECT& dest, int frame,
                                const IRECT& clip, EBlend blend)
{
  const LICE_MemBitmap* image = bitmap.mData;
  if (!image || !mBackBuffer)
    return;
  const int offset = bitmap.FrameOffset(frame);
  const int srcX = bitmap.mFramesAreHorizontal ? offset : 0;
  const int srcY = bitmap.mFramesAreHorizontal ? 0 : offset;
  // Limit the area so that every source pixel lies inside the image.
  const IRECT source(dest.L - srcX, dest.T - srcY, dest.L - srcX + image->width,
                     dest.T - srcY + image->height);
  // source is the whole image, shifted so that the wanted frame's corner meets dest's. With dest
  // at (10, 20), srcX 0 and srcY 80, a 40 x 400 image covers (10, -60, 50, 340). Limiting to a
  // frame-sized dest keeps neighbouring frames out.
  const IRECT area =
    dest.Intersect(clip).Intersect(IRECT(0, 0, mWidth, mHeight)).Intersect(source);
  for (int y = area.T; y < area.B; ++y)
  {
    std::uint32_t* out = &mBackBuffer[static_cast<size_t>(y) * static_cast<size_t>(mWidth)];
    // Measured from dest rather than area, so a clipped draw reads the same source pixels as a
    // full one.
    const int sy = srcY + (y - dest.T);
    for (int x = area.L; x < area.R; ++x)
    {
      const std::uint32_t src = image->Pixel(srcX + (x - dest.L), sy);
      out[x] = blend == EBlend::kCopy ? (src | 0xff000000u) : BlendOver(out[x], src);
    }
  }
}

int IGraphics::GetMouseControlIdx(int x, int y) const
{
  for (int i = NControls() - 1; i >= 0; --i)
    if (mControls[static_cast<size_t>(i)]->IsHit(x, y))
      return i;
  return -1;
}

bool IGraphics::HandleContextMenu(int idx, int x, int y, const IMouseMod& mod)
{
  if (!(mod.R || (mod.L && mod.Cmd)))
    return false;
  const int paramIdx = GetControl(idx)->ParamIdx();
  if (paramIdx >= 0)
    mPlug->PopupHostContextMenuForParam(paramIdx, x, y);
  // The press counts as handled even when the control has no parameter, so the callers do not pass
  // it on.
  return true;
}

void IGraphics::OnMouseDown(int x, int y, const IMouseMod& mod)
{
  const int idx = GetMouseControlIdx(x, y);
  if (idx < 0 || HandleContextMenu(idx, x, y, mod))
    return;
  // A second button pressed during a gesture would start an edit the first never ends.
  if (mCapturedIdx >= 0)
    return;
  mCapturedIdx = idx;
  IControl* control = GetControl(idx);
  // Begin edit precedes the control's handler, since a control such as a switch changes its value
  // right on the press.
  if (control->ParamIdx() >= 0)
    mPlug->BeginInformHostOfParamChange(control->ParamIdx());
  control->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(int x, int y, const IMouseMod& mod)
{
  const int idx = mCapturedIdx >= 0 ? mCapturedIdx : GetMouseControlIdx(x, y);
  mCapturedIdx = -1;
  if (idx < 0)
    return;
  IControl* control = GetControl(idx);
  // End edit follows the handler, so a change made on release still belongs to the gesture.
  control->OnMouseUp(x, y, mod);
  if (control->ParamIdx() >= 0)
    mPlug->EndInformHostOfParamChange(control->ParamIdx());
}

void IGraphics::OnMouseDrag(int x, int y, int dX, int dY, const IMouseMod& mod)
{
  if (mCapturedIdx < 0 || (dX == 0 && dY == 0))
    return;
  GetControl(mCapturedIdx)->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseDblClick(int x, int y, const IMouseMod& mod)
{
  const int idx = GetMouseControlIdx(x, y);
  if (idx < 0 || HandleContextMenu(idx, x, y, mod))
    return;
  GetControl(idx)->OnMouseDblClick(x, y, mod);
}

void IGraphics::OnMouseWheel(int x, int y, const IMouseMod& mod, float d)
{
  // Whole steps only; a non-finite or absurd delta is no wheel movement at all.
  if (!(std::fabs(d) >= 1.0f) || !(std::fabs(d) <= 1.0e6f))
    return;
  const int idx = mCapturedIdx >= 0 ? mCapturedIdx : GetMouseControlIdx(x, y);
  if (idx < 0)
    return;
  // The limits above keep the cast within int and the result nonzero: 2.7 gives 2 and -1.5 gives
  // -1.
  GetControl(idx)->OnMouseWheel(x, y, mod, static_cast<int>(d));
}
