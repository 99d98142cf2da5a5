-- Run by ardour7-lua (Ardour's headless Lua session tool) from run.sh. With the "None (Dummy)"
-- audio backend: checks TROVEK as Ardour indexed it, creates a session with a stereo track,
-- inserts TROVEK, sets several parameters, saves and closes; then clears Ardour's own copies
-- of those values in the session file, so that only the plug-in's saved state can bring them
-- back, reopens the session and expects the same values. Ends the process itself: exit code 0
-- when every check passed, 1 otherwise.

local work = os.getenv("TROVEK_ARDOUR_WORK")
local session_dir = work .. "/session"
local session_name = "trovek"
local uid = "F2AEE70D00DE4F4E4376776B54525631"

local passes, failures = 0, 0
local function check(ok, what)
  if ok then
    passes = passes + 1
    print("ok    " .. what)
  else
    print("FAIL  " .. what)
    failures = failures + 1
  end
end

-- Ardour's controls of TROVEK: the host "Bypass" first, then the eighteen parameters.
local names = { "Bypass", "Low Gain Left", "Low Gain Right", "Mid Gain Left", "Mid Gain Right",
  "High Gain Left", "High Gain Right", "Low Freq Left", "Low Freq Right", "Mid Freq Left",
  "Mid Freq Right", "High Freq Left", "High Freq Right", "Output Left", "Output Right",
  "Bypass Left", "Bypass Right", "Link", "Mid/Side" }
local defaults = { 0, 10, 10, 10, 10, 10, 10, 0, 0, 0, 0, 0, 0, 10, 10, 0, 0, 0, 1 }
-- Control index (0-based) -> value: link off, mid/side coding on, one side bypassed.
local settings = { [1] = 14, [2] = 7, [4] = 18, [7] = 2, [10] = 5, [12] = 3, [13] = 12,
  [16] = 1, [17] = 1, [18] = 0 }

local function expected(i)
  if settings[i] ~= nil then return settings[i] end
  return defaults[i + 1]
end

local function values_of(proc)
  local t = {}
  for i = 0, #names - 1 do
    t[i] = ARDOUR.LuaAPI.get_processor_param(proc, i, true)
  end
  return t
end

local function check_values(proc, when)
  local v = values_of(proc)
  for i = 0, #names - 1 do
    check(v[i] == expected(i), string.format("%s: %s is %s (expected %s)", when, names[i + 1],
      tostring(v[i]), tostring(expected(i))))
  end
end

local function trovek(route)
  local proc = route:nth_plugin(0)
  if proc:isnil() then return nil end
  return proc
end

-- Sets every value of TROVEK's ports and controls in the saved session file to 0.
local function clear_host_copies(path)
  local f = assert(io.open(path, "r"))
  local xml = f:read("a")
  f:close()
  local head, proc, tail = xml:match("^(.-)(<Processor [^>]-name=\"TROVEK\".-</Processor>)(.*)$")
  check(proc ~= nil, "the session file holds the TROVEK processor")
  if proc == nil then return end
  check(proc:find("<chunk>", 1, true) ~= nil, "the session file holds TROVEK's saved state")
  local ports, controls
  proc, ports = proc:gsub("(<Port id=\"%d+\" value=\")[^\"]*\"", "%10\"")
  proc, controls = proc:gsub("(<Controllable [^>]-value=\")[^\"]*\"", "%10\"")
  check(ports == #names and controls == #names,
    string.format("cleared %d ports and %d controls of the session file", ports, controls))
  f = assert(io.open(path, "w"))
  f:write(head .. proc .. tail)
  f:close()
end

local function main()
  ARDOUR.config():set_hide_dummy_backend(false)
  check(AudioEngine:set_backend("None (Dummy)", "", "") ~= nil, "the dummy backend is set")
  check(AudioEngine:start(false) == 0, "the audio engine runs")

  -- What the scanner's index gave Ardour.
  local info = nil
  for p in ARDOUR.LuaAPI.list_plugins():iter() do
    if p.type == ARDOUR.PluginType.VST3 and p.unique_id == uid then info = p end
  end
  check(info ~= nil, "Ardour lists TROVEK among its VST 3 plug-ins")
  if info == nil then return end
  check(info.name == "TROVEK", "indexed name " .. info.name)
  check(info.creator == "CindervaleWorks", "indexed vendor " .. info.creator)
  check(info.category == "Fx|EQ", "indexed category " .. info.category)
  check(info.n_inputs:n_audio() == 2 and info.n_outputs:n_audio() == 2,
    string.format("indexed channels %d in, %d out", info.n_inputs:n_audio(), info.n_outputs:n_audio()))

  check(create_session(session_dir, session_name, 48000) ~= nil, "a new session")
  local track = Session:new_audio_track(2, 2, nil, 1, "EQ", -1, ARDOUR.TrackMode.Normal, true):front()
  check(track:n_inputs():n_audio() == 2 and track:n_outputs():n_audio() == 2, "a stereo track")
  local proc = ARDOUR.LuaAPI.new_plugin(Session, uid, ARDOUR.PluginType.VST3, "")
  check(not proc:isnil(), "TROVEK instantiated")
  if proc:isnil() then return end
  check(track:add_processor_by_index(proc, 0, nil, true) == 0, "TROVEK inserted on the track")

  local plug = proc:to_insert():plugin(0)
  check(plug:name() == "TROVEK" and plug:maker() == "CindervaleWorks", "name and maker")
  check(plug:parameter_count() == #names, "parameter count " .. plug:parameter_count())
  for i = 0, #names - 1 do
    check(plug:parameter_label(i) == names[i + 1], "control " .. i .. " is " .. plug:parameter_label(i))
  end

  for i, v in pairs(settings) do
    check(ARDOUR.LuaAPI.set_processor_param(proc, i, v), "set " .. names[i + 1])
  end
  check_values(proc, "before saving")

  check(Session:save_state("", false, false, false, false, false) == 0, "session saved")
  close_session()
  clear_host_copies(session_dir .. "/" .. session_name .. ".ardour")

  check(load_session(session_dir, session_name) ~= nil, "session reopened")
  local route = Session:route_by_name("EQ")
  check(not route:isnil(), "the track is back")
  if route:isnil() then return end
  proc = trovek(route)
  check(proc ~= nil, "TROVEK is back on the track")
  if proc == nil then return end
  check_values(proc, "after reopening")
  close_session()
end

local ok, err = pcall(main)
if not ok then
  print("FAIL  " .. tostring(err))
  failures = failures + 1
end
print(string.format("ardour: %d passed, %d failed", passes, failures))
os.exit(failures == 0 and 0 or 1)
