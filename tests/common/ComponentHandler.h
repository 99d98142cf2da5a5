#pragma once

#include <mutex>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/common/HostRefCount.h"

namespace testhost
{
// The host's side of the edit controller: records every begin, perform and end edit and every
// restart request, in order. Any thread (the records are guarded). Owned by the test host.
class ComponentHandler : public Steinberg::Vst::IComponentHandler
{
public:
  struct Event
  {
    enum Kind
    {
      kBegin,
      kPerform,
      kEnd,
      kRestart
    };
    Kind kind;
    Steinberg::Vst::ParamID id;      // 0 for kRestart
    Steinberg::Vst::ParamValue value; // the normalized value of kPerform, else 0
    Steinberg::int32 flags;          // the flags of kRestart, else 0

    bool operator==(const Event& other) const
    {
      return kind == other.kind && id == other.id && value == other.value && flags == other.flags;
    }
  };

  ComponentHandler() = default;
  virtual ~ComponentHandler() = default;
  ComponentHandler(const ComponentHandler&) = delete;
  ComponentHandler& operator=(const ComponentHandler&) = delete;

  Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                            Steinberg::Vst::ParamValue valueNormalized) override;
  Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return mRefs.Add(); }
  Steinberg::uint32 PLUGIN_API release() override { return mRefs.Remove(); }

  // A copy of the events recorded so far, oldest first.
  std::vector<Event> Events() const;
  void Clear();
  int References() const { return mRefs.Count(); }

private:
  void Record(const Event& event);

  mutable std::mutex mMutex;
  std::vector<Event> mEvents;
  HostRefCount mRefs;
};
} // namespace testhost
