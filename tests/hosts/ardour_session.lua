-- Runs inside Ardour's headless Lua interpreter (ardour7-lua) on the dummy
-- backend. Loads Vantor as a VST3 or an LV2 on a stereo track fed by a sine,
-- drives it through Ardour's own controls, checks what the track meters,
-- saves the session, reopens it and checks that the values came back. As an
-- LV2 it then loads a factory preset from Ardour's own preset list.
--
-- arguments: VST3|LV2, session folder (must not exist yet), LV2 bundle folder

local format, session_dir, lv2_bundle = arg[1], arg[2], arg[3]
assert (format == "VST3" or format == "LV2", "first argument must be VST3 or LV2")
assert (session_dir, "second argument must be the session folder")
assert (lv2_bundle, "third argument must be the LV2 bundle folder")

local session_name = "hosts"
local track_name = "Tape"
local lv2_uri = "https://vantor.audio/plugins/vantor"
local plugin_type = format == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local failures = 0

local function check (ok, what)
  print ((ok and "ok   " or "FAIL ") .. format .. ": " .. what)
  if not ok then failures = failures + 1 end
end

-- Ardour shows VST3 parameters normalised (0..1) and LV2 control ports in
-- their own units; each setting is given in both.
local function value (plain, normalised)
  return format == "VST3" and normalised or plain
end

local settings = {
  { id = "mix",      name = "Mix",         wet = value (1, 1),         dry = value (0, 0) },
  { id = "loopTime", name = "Loop Time",   wet = value (16000, 1),     dry = value (16000, 1) },
  { id = "loopDiv",  name = "Division",    wet = value (4, 0.8),       dry = value (4, 0.8) },
  { id = "hiss",     name = "Hiss",        wet = value (0, 0),         dry = value (0, 0) },
  { id = "revMix",   name = "Space Mix",   wet = value (0, 0),         dry = value (0, 0) },
  { id = "outGain",  name = "Output",      wet = value (0, 2 / 3),     dry = value (-12, 1 / 3) },
}

-- The host's controls of the plug-in by name: a VST3's parameters, an LV2's
-- control ports, and an LV2's properties by their URI.
local function plugin_controls (proc)
  local controls, count = {}, 0
  local automatable = proc:to_automatable ()
  for param in automatable:all_automatable_params ():iter () do
    local control = automatable:automation_control (param, false)
    controls[control:name ()] = control
    count = count + 1
  end
  return controls, count
end

local function control_for (controls, setting)
  return controls[setting.name]
end

local function apply (controls, column)
  for _, s in ipairs (settings) do
    control_for (controls, s):set_value (s[column], PBD.GroupControlDisposition.NoGroup)
  end
end

-- Peak level of the track's left output in dBFS, once the meter's fall-off has settled.
local function track_level (track)
  ARDOUR.LuaAPI.usleep (3000000)
  return track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak)
end

local function find_plugin_info ()
  for info in ARDOUR.LuaAPI.list_plugins ():iter () do
    if info.name == "Vantor" and info.type == plugin_type then return info end
  end
end

-- The dummy backend's "Sine Wave" device feeds every capture port a sine at -18 dBFS peak.
assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
assert (AudioEngine:set_device_name ("Sine Wave") == 0)
assert (create_session (session_dir, session_name, 48000), "cannot create the session")

local info = find_plugin_info ()
check (info ~= nil, "Ardour lists the plug-in")
if not info then error ("plug-in not found") end
print ("     category '" .. info.category .. "', maker '" .. info.creator .. "', id " .. info.unique_id)
check (info.creator == "Vantor Audio", "maker is Vantor Audio")
if format == "VST3" then
  check (info.category == "Fx|Delay|Reverb", "VST3 category is Fx|Delay|Reverb")
else
  check (info.category == "Delay Plugin", "LV2 class is Delay Plugin")
end

local track = Session:new_audio_track (2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
local input_level = track_level (track)
check (input_level > -19 and input_level < -17, string.format ("track input without plug-in at %.2f dBFS", input_level))

local proc = ARDOUR.LuaAPI.new_plugin (Session, info.unique_id, plugin_type, "")
check (not proc:isnil (), "plug-in instantiated")
if proc:isnil () then error ("cannot instantiate") end
check (track:add_processor_by_index (proc, 0, nil, true) == 0, "plug-in inserted on the stereo track")

local insert = proc:to_insert ()
local plugin = insert:plugin (0)
check (insert:input_streams ():n_audio () == 2 and insert:output_streams ():n_audio () == 2, "plug-in runs stereo in, stereo out")

-- The VST3: twenty-one parameters and the Bypass JUCE's wrapper adds. The
-- LV2: a control port for each of the twenty-one and the seed, and the
-- keep-tape option as a property (the tape file's property is no control);
-- Ardour hides the ports it drives itself (free wheeling, enabled).
local controls, count = plugin_controls (proc)
local hidden = 0
local automatable = proc:to_automatable ()
for param in automatable:all_automatable_params ():iter () do
  if automatable:automation_control (param, false):name () == "hidden" then hidden = hidden + 1 end
end
count = count - hidden
local names = {}
for name in pairs (controls) do names[#names + 1] = name end
table.sort (names)
print ("     host controls: " .. count .. ": " .. table.concat (names, ", "))
if format == "VST3" then
  check (count == 22 and controls["Bypass"] ~= nil, "21 parameters and one Bypass")
else
  check (count == 23 and hidden == 2 and controls["Seed"] ~= nil and controls["property-" .. lv2_uri .. "#keepTape"] ~= nil,
         "21 control ports, the seed's port and the keep-tape property shown, free wheeling and enabled hidden")
end
for _, s in ipairs (settings) do
  check (control_for (controls, s) ~= nil, "host control for " .. s.id)
end

-- Fully wet with a fresh 16 s loop: nothing has come round yet, so the track goes quiet.
apply (controls, "wet")
local wet_level = track_level (track)
check (wet_level < input_level - 30, string.format ("mix 1 on a fresh loop: %.2f dBFS", wet_level))

-- Dry at -12 dB: the input comes back 12 dB down (the limiter is transparent this low).
apply (controls, "dry")
local dry_level = track_level (track)
check (math.abs (dry_level - (input_level - 12)) < 0.5, string.format ("mix 0 at -12 dB: %.2f dBFS", dry_level))

check (Session:save_state ("", false, false, false, false, false) == 0, "session saved")
close_session ()

assert (load_session (session_dir, session_name), "cannot reopen the session")
track = Session:route_by_name (track_name):to_track ()
proc = track:nth_plugin (0)
check (not proc:isnil (), "plug-in is back after reopening")
local reopened_level = track_level (track)
check (math.abs (reopened_level - (input_level - 12)) < 0.5, string.format ("reopened session plays at %.2f dBFS (mix 0, -12 dB)", reopened_level))

-- Ardour keeps the VST3's parameter values and the LV2's port values in the session.
controls = plugin_controls (proc)
for _, s in ipairs (settings) do
  local got = control_for (controls, s):get_value ()
  check (math.abs (got - s.dry) < 1e-3, string.format ("%s reopened as %g (saved %g)", s.id, got, s.dry))
end

-- Fully wet again: the restored 16 s loop, without hiss or reverb, has nothing to play yet.
control_for (controls, settings[1]):set_value (settings[1].wet, PBD.GroupControlDisposition.NoGroup)
local rewet_level = track_level (track)
check (rewet_level < input_level - 30, string.format ("reopened and set to mix 1: %.2f dBFS (loop time, hiss and space mix came back)", rewet_level))

-- A factory preset from the bundle, applied through Ardour's preset interface:
-- an LV2 preset holds port values, which Ardour sets on its controls, each to
-- the preset's value.
if format == "LV2" then
  local function read_file (path)
    local file = assert (io.open (path))
    local text = file:read ("a")
    file:close ()
    return text
  end
  local names = {}
  for symbol, name in read_file (lv2_bundle .. "/vantor.ttl"):gmatch ('lv2:symbol "(%w+)" ;%s*lv2:name "([^"]+)"') do
    names[symbol] = name
  end

  local preset_label = "Cathedral Tape"
  local plugin = proc:to_insert ():plugin (0)
  local record = plugin:preset_by_label (preset_label)
  check (record ~= nil, "Ardour lists the preset " .. preset_label)
  check (record ~= nil and plugin:load_preset (record), "Ardour loads the preset " .. preset_label)
  local preset = string.match (read_file (lv2_bundle .. "/presets.ttl"), 'rdfs:label "' .. preset_label .. '"(.-) %.\n')
  local values, differing = 0, {}
  controls = plugin_controls (proc)
  for symbol, value in (preset or ""):gmatch ('lv2:symbol "(%w+)" ; pset:value ([-%d.e]+)') do
    values = values + 1
    local control = controls[names[symbol] or ""]
    if control == nil or math.abs (control:get_value () - tonumber (value)) > 1e-4 then
      differing[#differing + 1] = symbol .. " " .. (control and control:get_value () or "missing") .. " (preset " .. value .. ")"
    end
  end
  check (values == 18 and #differing == 0,
         string.format ("Ardour's controls hold the preset's %d values%s", values,
                        #differing > 0 and ": not " .. table.concat (differing, ", ") or ""))
end

close_session ()
if failures > 0 then error (failures .. " check(s) failed") end
print ("all checks passed")
quit ()
