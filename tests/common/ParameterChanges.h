#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace testhost
{
// The parameter changes of one process call, in the host's list order: one queue per parameter,
// each holding points sorted by sample offset. Used for the input changes (filled by the test
// with Add) and for the output changes (filled by the plug-in through addParameterData and
// addPoint). Not reference counted: the host owns it for the duration of the call.
class ParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
  ParameterChanges() = default;
  virtual ~ParameterChanges() = default;
  ParameterChanges(const ParameterChanges&) = delete;
  ParameterChanges& operator=(const ParameterChanges&) = delete;

  // Adds a point to id's queue; the queue is appended to the list when id has none yet.
  // Returns *this, so a test can write changes.Add(a, 0.5).Add(b, 1.0).
  ParameterChanges& Add(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value,
                        Steinberg::int32 sampleOffset = 0);
  void Clear() { mQueues.clear(); }

  // The points of id's queue as (offset, value), empty when id has no queue.
  std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> Points(
    Steinberg::Vst::ParamID id) const;

  // ---- IParameterChanges ----
  Steinberg::int32 PLUGIN_API getParameterCount() override;
  // Null when index names no queue.
  Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
  // id's queue (appended when it has none), its list index in index.
  Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                Steinberg::int32& index) override;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
  // One parameter's points. A point at an offset that the queue already holds replaces it.
  class Queue : public Steinberg::Vst::IParamValueQueue
  {
  public:
    explicit Queue(Steinberg::Vst::ParamID id) : mId(id) {}
    virtual ~Queue() = default;

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return mId; }
    Steinberg::int32 PLUGIN_API getPointCount() override;
    // kResultFalse when index names no point.
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset,
                                           Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;

  private:
    Steinberg::Vst::ParamID mId;
  };

  Queue* Find(Steinberg::Vst::ParamID id, Steinberg::int32* index) const;

  std::vector<std::unique_ptr<Queue>> mQueues;
};
} // namespace testhost
