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

-- Ardour shows VST3 parameters normalised (0..1) and LV2 properties in their
-- own units; each setting is given in both.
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

-- The host's controls of the plug-in by parameter ID (LV2 properties) or name (VST3).
local function plugin_controls (proc)
  local controls, count = {}, 0
  local automatable = proc:to_automatable ()
  for param in automatable:all_automatable_params ():iter () do
    local control = automatable:automation_control (param, false)
    local key = control:name ()
    if format == "LV2" then
      key = string.match (key, "^property%-" .. lv2_uri:gsub ("%p", "%%%0") .. ":(.+)$")
    end
    if key then
      controls[key] = control
      count = count + 1
    end
  end
  return controls, count
end

local function control_for (controls, setting)
  return controls[format == "LV2" and setting.id or setting.name]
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

-- Eighteen parameters plus the one bypass the plug-in wrappers add (VST3: a
-- "Bypass" parameter; LV2: the "enabled" port, which Ardour hides and drives
-- from its own plug-in switch). Nothing else.
local controls, count = plugin_controls (proc)
local shown_ports = {}
local automatable = proc:to_automatable ()
for param in automatable:all_automatable_params ():iter () do
  local name = automatable:automation_control (param, false):name ()
  if param:type () == ARDOUR.AutomationType.PluginAutomation and name ~= "hidden" then
    shown_ports[#shown_ports + 1] = name
  end
end
print ("     host controls: " .. count .. ", shown control ports: " .. table.concat (shown_ports, ", "))
if format == "VST3" then
  check (count == 22 and controls["Bypass"] ~= nil, "21 parameters and one Bypass")
else
  check (count == 21, "21 properties")
  check (#shown_ports == 0, "no control port shown (freewheel and enabled are hidden)")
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

-- Ardour keeps VST3 parameter values in the session. It stores no values for
-- LV2 properties, and its property controls read 0 after reopening although
-- the plug-in restored its own state; there the sound shows what came back.
controls = plugin_controls (proc)
for _, s in ipairs (settings) do
  local got = control_for (controls, s):get_value ()
  local what = string.format ("%s reopened as %g (saved %g)", s.id, got, s.dry)
  if format == "VST3" then
    check (math.abs (got - s.dry) < 1e-3, what)
  else
    print ("     " .. what .. " (Ardour's LV2 property control, not checked)")
  end
end

-- Fully wet again: the restored 16 s loop, without hiss or reverb, has nothing to play yet.
control_for (controls, settings[1]):set_value (settings[1].wet, PBD.GroupControlDisposition.NoGroup)
local rewet_level = track_level (track)
check (rewet_level < input_level - 30, string.format ("reopened and set to mix 1: %.2f dBFS (loop time, hiss and space mix came back)", rewet_level))

-- A factory preset from the bundle, applied through Ardour's preset interface.
-- Ardour's property controls do not follow the plug-in (see above), so the
-- check is the state the plug-in saves into the session afterwards: it must be
-- the state the preset carries, which holds every parameter's value, plus what
-- presets leave as it is: the instance's seed and its session switches.
if format == "LV2" then
  local function read_file (path)
    local file = assert (io.open (path))
    local text = file:read ("a")
    file:close ()
    return text
  end
  -- The plug-in's state text: the size, a dot, then the state's bytes six bits
  -- a character, least significant first, in the framework's own alphabet.
  local function decode_state (text)
    local size, body = string.match (text, "^(%d+)%.(.*)$")
    if not size then return nil end
    local alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    local value = {}
    for i = 1, #alphabet do value[alphabet:sub (i, i)] = i - 1 end
    local bytes = {}
    for i = 1, tonumber (size) do bytes[i] = 0 end
    local bit = 0
    for c in body:gmatch (".") do
      local v = value[c]
      if v then
        for b = 0, 5 do
          local index = (bit + b) // 8 + 1
          if (v >> b) & 1 == 1 and index <= #bytes then
            bytes[index] = bytes[index] | (1 << ((bit + b) % 8))
          end
        end
        bit = bit + 6
      end
    end
    local chars = {}
    for i, byte in ipairs (bytes) do chars[i] = string.char (byte) end
    -- After the eight bytes of the binary state's header, the XML up to its terminating zero.
    return string.match (table.concat (chars), "^........([^%z]*)")
  end
  local function state_string (text)
    local state = text and decode_state (string.match (text, "StateString> \"([^\"]+)\"") or "")
    if not state then return nil end
    state = string.gsub (state, " seed=\"%d+\"", "")
    for _, id in ipairs ({ "heal", "clearLoop", "restartOnPlay" }) do
      state = string.gsub (state, "%s*<PARAM id=\"" .. id .. "\" value=\"[^\"]*\"/>", "")
    end
    return state
  end

  local preset_label = "Cathedral Tape"
  local plugin = proc:to_insert ():plugin (0)
  local record = plugin:preset_by_label (preset_label)
  check (record ~= nil, "Ardour lists the preset " .. preset_label)
  check (record ~= nil and plugin:load_preset (record), "Ardour loads the preset " .. preset_label)
  check (Session:save_state ("", false, false, false, false, false) == 0, "session saved after loading the preset")

  local expected = state_string (string.match (read_file (lv2_bundle .. "/presets.ttl"), "rdfs:label \"" .. preset_label .. "\"(.-)%] %."))
  -- Ardour writes each new plug-in state into a numbered folder; the highest is the latest.
  local listing = io.popen ("ls -v '" .. Session:path () .. "/plugins/'*/state*/state.ttl | tail -n 1")
  local latest = listing:read ("l")
  listing:close ()
  check (expected ~= nil and latest ~= nil and state_string (read_file (latest)) == expected,
         "the plug-in's saved state after the preset is the preset's own")
end

close_session ()
if failures > 0 then error (failures .. " check(s) failed") end
print ("all checks passed")
quit ()
