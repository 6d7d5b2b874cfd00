-- Runs inside Ardour's headless Lua interpreter (ardour7-lua) on the dummy
-- backend. Records a stereo region, plays it through Vantor (VST3 or LV2) with
-- wear, hiss and wow active and exports the region's range as a musician
-- bounces a song:
--   * with "Restart on play" off, two exports differ (the tape goes on from
--     where the last playback left it), which shows that the check can fail;
--   * with it on, two exports are identical sample for sample and equal
--     vantor-render of the region at Ardour's block size with the same settings
--     (to float rounding, as everywhere the plug-in is compared with it);
--   * an automation lane on Heal heals at its point: the export is the
--     plain one up to that point and vantor-render --heal-at there throughout;
--     one on Clear Loop, off and then on, clears there as --clear-at does;
--   * Ardour activates the plug-in anew for every export, and the tape
--     survives that: an export of the silence after the region, right after
--     an export of the region, plays the loop the region left on the tape.
--
-- Each of the five checks is a run of its own (part "off", "on", "heal", "clear" or "keep"),
-- so that Ardour exports as few times as it can in one process (see
-- ardour-host-test.sh).
--
-- arguments: VST3|LV2, work folder (must not hold a session yet), vantor-render, part

local format, work, render_tool, part = arg[1], arg[2], arg[3], arg[4]
assert (format == "VST3" or format == "LV2", "first argument must be VST3 or LV2")
assert (work and render_tool, "usage: ardour_bounce.lua VST3|LV2 WORK_FOLDER VANTOR_RENDER off|on|heal|clear|keep")
assert (part == "off" or part == "on" or part == "heal" or part == "clear" or part == "keep",
        "the part to check must be off, on, heal, clear or keep")

local plugin_type = format == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local sample_rate = 48000
-- The block Ardour hands its plug-ins, in playback and in export alike.
local block_size = 512
-- Our float WAV export without dither (tests/hosts/ardour-export), so exports compare exactly.
local export_preset = "5c3d6e0a-0b7a-4f57-9a43-3f1f0c1d2b02"
-- Heal or Clear Loop switches on in the middle of this block. The plug-in
-- reads its parameters once a block, at its start. The VST3 takes the last
-- value the host sends for the block, so it acts from the start of this
-- block; Ardour sets an LV2 control port to the lane's value at a block's
-- start, so the LV2 acts from the next block, the first to start after the
-- switch. Each is where vantor-render --heal-at or --clear-at presses for the
-- time of that block's start. (A switch
-- exactly on a block's start reaches the plug-in with the block before: Ardour
-- sends the value at a block's end with it.)
local press_block = 200
local failures = 0

local function check (ok, what)
  print ((ok and "ok   " or "FAIL ") .. format .. ": " .. what)
  if not ok then failures = failures + 1 end
end

-- Every setting lies in 0..1, where a VST3's normalised value and its plain value agree.
local settings = {
  { id = "wow", name = "Wow", value = 0.6 },
  { id = "hiss", name = "Hiss", value = 0.3 },
  { id = "disDepth", name = "Disintegrate", value = 0.8 },
  { id = "disRate", name = "Decay Rate", value = 1 },
}

-- The host's controls of the plug-in, by parameter ID, found by the name both
-- formats give them (a VST3's parameter, an LV2's control port).
local function plugin_controls (proc)
  local by_name, controls = {}, {}
  local automatable = proc:to_automatable ()
  for param in automatable:all_automatable_params ():iter () do
    local control = automatable:automation_control (param, false)
    by_name[control:name ()] = control
  end
  for _, s in ipairs (settings) do controls[s.id] = by_name[s.name] end
  controls.heal = by_name["Heal"]
  controls.clearLoop = by_name["Clear Loop"]
  controls.restartOnPlay = by_name["Restart on play"]
  controls.mix = by_name["Mix"]
  return controls
end

local function set (control, value)
  control:set_value (value, PBD.GroupControlDisposition.NoGroup)
end

-- The sample data of a float WAV file as one string of little-endian floats.
local function wav_samples (path)
  local file = assert (io.open (path, "rb"), "cannot open " .. path)
  local bytes = file:read ("a")
  file:close ()
  assert (bytes:sub (1, 4) == "RIFF" and bytes:sub (9, 12) == "WAVE", path .. " is no WAV file")
  local pos = 13
  while pos + 8 <= #bytes do
    local id, size = bytes:sub (pos, pos + 3), string.unpack ("<I4", bytes, pos + 4)
    if id == "data" then return bytes:sub (pos + 8, pos + 7 + size) end
    pos = pos + 8 + size + size % 2
  end
  error (path .. " has no data")
end

-- How two renders of the same length compare: identical, or where they first
-- differ (in stereo frames) and by how much at most.
local function compare (a, b)
  if #a ~= #b then return string.format ("lengths differ (%d and %d frames)", #a // 8, #b // 8), false end
  if a == b then return string.format ("identical over %d frames", #a // 8), true end
  local first, largest = nil, 0
  for pos = 1, #a, 4 do
    local x, y = string.unpack ("<f", a, pos), string.unpack ("<f", b, pos)
    if x ~= y then
      first = first or (pos - 1) // 8
      largest = math.max (largest, math.abs (x - y))
    end
  end
  return string.format ("differ from frame %d of %d, by up to %.3g", first, #a // 8, largest), false, first, largest
end

-- The plug-in in a host and vantor-render agree to float rounding, as the
-- JUCE-hosted comparison of the two allows (tests/hosts/PluginHostTests.cpp).
local kRenderTolerance = 1e-6

local function within_rounding (a, b)
  local verdict, same, _, largest = compare (a, b)
  return verdict, same or (largest ~= nil and largest < kRenderTolerance)
end

local function run (command)
  local ok = os.execute (command)
  assert (ok, "failed: " .. command)
end

-- The dummy backend's swept sine is the take the region holds.
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no dummy backend")
assert (AudioEngine:set_device_name ("Sine Sweep Swell") == 0)
backend:set_buffer_size (block_size)
assert (create_session (work .. "/session", "bounce", sample_rate), "cannot create the session")
check (Session:get_block_size () == block_size, "Ardour runs blocks of " .. Session:get_block_size () .. " samples")

local track = Session:new_audio_track (2, 2, nil, 1, "Tape", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
set (track:rec_enable_control (), 1)
Session:maybe_enable_record (false)
ARDOUR.LuaAPI.usleep (300000)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (6000000)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (1000000)
set (track:rec_enable_control (), 0)
Session:disable_record (false, false)
-- Only the region plays from now on, not the device's input.
set (track:monitoring_control (), ARDOUR.MonitorChoice.MonitorDisk)

local region
for r in track:playlist ():region_list ():iter () do region = r:to_audioregion () end
assert (region, "nothing was recorded")
-- Ardour fades a region in and out over 64 samples; vantor-render gets the
-- file as it is, so the region plays it unfaded too.
region:set_fade_in_active (false)
region:set_fade_out_active (false)
local first_sample = region:position ():samples ()
local length = region:length ():samples ()
-- Long enough to hear the heal for half a second; a busy machine records less than it rolls.
check (region:n_channels () == 2 and length > press_block * block_size + sample_rate // 2,
       string.format ("a stereo region of %d samples (%.2f s) at sample %d", length, length / sample_rate, first_sample))

-- The region as a stereo file, the input vantor-render gets.
local region_file = work .. "/region.wav"
run (string.format ("sox -M '%s' '%s' '%s' trim %ds %ds", region:source (0):to_filesource ():path (),
                    region:source (1):to_filesource ():path (), region_file, region:start ():samples (), length))

local info
for plugin in ARDOUR.LuaAPI.list_plugins ():iter () do
  if plugin.name == "Vantor" and plugin.type == plugin_type then info = plugin end
end
assert (info, "Ardour does not list the plug-in")
local proc = ARDOUR.LuaAPI.new_plugin (Session, info.unique_id, plugin_type, "")
assert (not proc:isnil () and track:add_processor_by_index (proc, 0, nil, true) == 0, "cannot insert the plug-in")
local controls = plugin_controls (proc)
for _, s in ipairs (settings) do
  assert (controls[s.id], "no host control for " .. s.id)
  set (controls[s.id], s.value)
end

-- Every exporter lives until the session closes: Ardour's export handler keeps
-- the channels of the last export, and when Lua's garbage collector destroyed
-- an exporter before the next export, Ardour corrupted its heap and aborted
-- ("free(): invalid next size" in ~PortExportChannel, with or without Vantor).
local exporters = {}

-- The level of float samples in dBFS (RMS), -999 for silence.
local function rms_db (samples)
  local sum, count = 0, #samples // 4
  for pos = 1, #samples, 4 do
    local x = string.unpack ("<f", samples, pos)
    sum = sum + x * x
  end
  return sum > 0 and 10 * math.log (sum / count, 10) or -999
end

local function export (name, from, to)
  local exporter = Session:simple_export ()
  exporters[#exporters + 1] = exporter
  assert (exporter:set_preset (export_preset), "the bounce preset is not installed")
  exporter:set_folder (work .. "/export")
  exporter:set_name (name)
  exporter:set_range (from or first_sample, to or first_sample + length)
  assert (exporter:run_export (), "export " .. name .. " failed")
  return wav_samples (work .. "/export/" .. name .. ".wav")
end

-- The seed the instance drew when it was made, which vantor-render is given:
-- found in the session Ardour saves, whose plug-in state (base64, in the
-- session file for a VST3, in the plug-in's state folder for an LV2, there in
-- lines of a long string) holds the plug-in's own XML.
local function instance_seed ()
  assert (Session:save_state ("", false, false, false, false, false) == 0, "cannot save the session")
  local files = io.popen ("cat '" .. Session:path () .. "'/*.ardour '" .. Session:path () .. "'/plugins/*/*/state.ttl 2>/dev/null")
  local saved = files:read ("a"):gsub ('"""(.-)"""', function (lines) return lines:gsub ("%s", "") end)
  files:close ()
  local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
  for block in saved:gmatch ("[%w+/]+") do
    local bytes, bits, count = {}, 0, 0
    for c in block:gmatch (".") do
      bits, count = ((bits << 6) | (alphabet:find (c, 1, true) - 1)) & 0xffffff, count + 6
      if count >= 8 then
        count = count - 8
        bytes[#bytes + 1] = string.char ((bits >> count) & 0xff)
      end
    end
    local seed = table.concat (bytes):match ("seed=\"(%d+)\"")
    if seed then return seed end
  end
  error ("no seed in the saved session")
end

local function render (name, extra)
  local output = work .. "/" .. name .. ".wav"
  local command = string.format ("'%s' --quiet --block %d --bits 32 --seed %s", render_tool, block_size, instance_seed ())
  for _, s in ipairs (settings) do command = command .. string.format (" --set %s=%g", s.id, s.value) end
  run (command .. " " .. (extra or "") .. " '" .. region_file .. "' '" .. output .. "'")
  return wav_samples (output)
end

-- A second of the song played, as a musician listens between two bounces.
local function play_a_second ()
  Session:request_locate (first_sample, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep (200000)
  Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep (1000000)
  Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep (200000)
end

local function export_twice (name)
  local first = export (name .. "-1")
  play_a_second ()
  return first, export (name .. "-2")
end

assert (controls.restartOnPlay and controls.heal and controls.clearLoop, "no host control for Restart on play, Heal or Clear Loop")

if part == "off" then
  -- The second export goes on from the tape the playback left.
  set (controls.restartOnPlay, 0)
  local verdict, same = compare (export_twice ("off"))
  check (not same, "Restart on play off: two exports " .. verdict)
elseif part == "on" then
  set (controls.restartOnPlay, 1)
  local first, second = export_twice ("on")
  local verdict, same = compare (first, second)
  check (same, "Restart on play on: two exports " .. verdict)
  verdict, same = within_rounding (first, render ("render"))
  check (same, "the export and vantor-render --block " .. block_size .. " " .. verdict)
elseif part == "keep" then
  -- Only the tape sounds: no dry signal and no hiss, so silence after the
  -- region is silence unless the loop still holds it.
  set (controls.restartOnPlay, 0)
  set (controls.hiss, 0)
  set (controls.mix, 1)
  local region_level = rms_db (export ("region"))
  local after = export ("after", first_sample + length, first_sample + length + sample_rate)
  local after_level = rms_db (after)
  check (after_level > region_level - 30,
         string.format ("the export after the region's export plays the loop the region left: %.1f dBFS (the region's export %.1f dBFS)",
                        after_level, region_level))
else
  -- Heal or Clear Loop switches on and stays on: one press.
  local control, what = controls.heal, "Heal"
  if part == "clear" then control, what = controls.clearLoop, "Clear Loop" end
  set (controls.restartOnPlay, 1)
  local plain = export ("plain")
  local switch_at = press_block * block_size + block_size // 2
  local press_at = (format == "VST3" and press_block or press_block + 1) * block_size
  local lane = control:alist ()
  lane:add (Temporal.timepos_t (first_sample), 0, false, false)
  lane:add (Temporal.timepos_t (first_sample + switch_at - 1), 0, false, false)
  lane:add (Temporal.timepos_t (first_sample + switch_at), 1, false, false)
  control:set_automation_state (ARDOUR.AutoState.Play)
  local pressed = export (part)
  local verdict, same, differs_from = compare (plain, pressed)
  check (not same and differs_from ~= nil and differs_from >= press_at,
         string.format ("%s automated at frame %d, acting from frame %d on: the export and the one without it %s", what, switch_at,
                        press_at, verdict))
  local option = part == "clear" and "--clear-at" or "--heal-at"
  verdict, same = within_rounding (pressed, render ("render-" .. part, string.format ("%s %.17g", option, press_at / sample_rate)))
  check (same, "the export and vantor-render " .. option .. " the same point " .. verdict)
end

-- The verdict comes before Ardour tears the session down, where it may abort.
if failures > 0 then error (failures .. " check(s) failed") end
print ("all checks passed")
close_session ()
quit ()
