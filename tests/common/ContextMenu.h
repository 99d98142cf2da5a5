#pragma once

#include <functional>
#include <vector>

#include "pluginterfaces/vst/ivstcontextmenu.h"
#include "tests/common/HostObject.h"

namespace testhost
{
// The host's context menu as ComponentHandler hands it out: it holds no items and records where
// it was popped up. OnPopup's hook (when set) runs inside popup, as a host's menu action would.
// Owned by the handler; References() shows whether the plug-in released it. [test thread]
class ContextMenu : public HostObject<Steinberg::Vst::IContextMenu>
{
public:
  struct Popup
  {
    Steinberg::UCoord x;
    Steinberg::UCoord y;
  };

  void OnPopup(std::function<void()> hook) { mOnPopup = std::move(hook); }
  const std::vector<Popup>& Popups() const { return mPopups; }

  Steinberg::int32 PLUGIN_API getItemCount() override { return 0; }
  Steinberg::tresult PLUGIN_API getItem(Steinberg::int32, Item&,
                                        Steinberg::Vst::IContextMenuTarget**) override
  {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult PLUGIN_API addItem(const Item&, Steinberg::Vst::IContextMenuTarget*) override
  {
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API removeItem(const Item&,
                                           Steinberg::Vst::IContextMenuTarget*) override
  {
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API popup(Steinberg::UCoord x, Steinberg::UCoord y) override
  {
    mPopups.push_back({x, y});
    if (mOnPopup)
      mOnPopup();
    return Steinberg::kResultOk;
  }

private:
  std::vector<Popup> mPopups;
  std::function<void()> mOnPopup;
};
} // namespace testhost
