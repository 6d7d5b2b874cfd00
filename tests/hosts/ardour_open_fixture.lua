-- Runs inside Ardour's headless Lua interpreter (ardour7-lua) on the dummy
-- backend. Opens a copy of the Ardour 7.3 session that the JUCE-built LV2
-- saved (tests/fixtures/lv2/ardour-session) with the LV2 now built, saves it
-- again and reads the plug-in's state back from the new save: the settings,
-- the seed and the keep-tape option the JUCE-built LV2 saved, and the tape
-- kept in a file of its own, one loop (500 ms at 48 kHz) long.
--
-- arguments: folder holding a copy of the fixture session

local session_dir = assert (arg[1], "usage: ardour_open_fixture.lua SESSION_FOLDER")
local lv2_uri = "https://vantor.audio/plugins/vantor"
local failures = 0

local function check (ok, what)
  print ((ok and "ok   " or "FAIL ") .. what)
  if not ok then failures = failures + 1 end
end

-- The settings the fixture was saved with (tests/fixtures/lv2/README.md).
local expected = {
  mix = 0.8, loopTime = 500, loopSync = 0, loopDiv = 1, feedback = 0.7, freeze = 0, drive = 0.5, wow = 0.3, flutter = 0.2,
  hiss = 0, tone = 5000, disDepth = 0.5, disRate = 0.1, revMix = 0.1, revSize = 0.4, revDecay = 0.5, revDamp = 0.6,
  outGain = -3, restartOnPlay = 0,
}

local function read_file (path)
  local file = io.open (path, "rb")
  if not file then return nil end
  local text = file:read ("a")
  file:close ()
  return text
end

local function base64_decode (text)
  local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
  local bytes, bits, count = {}, 0, 0
  for c in text:gmatch ("[%w+/]") do
    bits, count = ((bits << 6) | (alphabet:find (c, 1, true) - 1)) & 0xffffff, count + 6
    if count >= 8 then
      count = count - 8
      bytes[#bytes + 1] = string.char ((bits >> count) & 0xff)
    end
  end
  return table.concat (bytes)
end

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
assert (AudioEngine:set_device_name ("Sine Wave") == 0)
assert (load_session (session_dir, "lv2-fixture"), "cannot open the fixture session")
local route = Session:route_by_name ("Tape")
check (not route:isnil (), "the fixture's track is there")
local proc = route:to_track ():nth_plugin (0)
check (not proc:isnil () and proc:display_name () == "Vantor", "the plug-in is on it")
ARDOUR.LuaAPI.usleep (500000)
check (Session:save_state ("", false, false, false, false, false) == 0, "the session saved again")

-- Ardour writes each new plug-in state into a numbered folder; the highest is the latest.
local listing = io.popen ("ls -v '" .. Session:path () .. "/plugins/'*/state*/state.ttl | tail -n 1")
local latest = listing:read ("l")
listing:close ()
local saved = read_file (latest or "") or ""
-- lilv writes the document's bytes as base64 in a long string ("""...""").
local document = base64_decode (saved:match ("<" .. lv2_uri:gsub ("%p", "%%%0") .. "#state> \"+([^\"]+)\"") or "")
check (document:find ("<PARAMS", 1, true) ~= nil, "the new save holds the plug-in's state document")
check (document:match ('seed="(%d+)"') == "13579", "the seed is the fixture's: " .. tostring (document:match ('seed="(%d+)"')))
check (document:match ('keepTape="1"') ~= nil, "the session keeps the tape, as the fixture did")
check (document:find ("<TAPE", 1, true) == nil, "the tape is not inside the document")
for id, value in pairs (expected) do
  local got = tonumber (document:match ('<PARAM id="' .. id .. '" value="([^"]+)"'))
  check (got ~= nil and math.abs (got - value) < 1e-5, string.format ("%s is %s (saved %g)", id, tostring (got), value))
end

local tape_path = saved:match ("<" .. lv2_uri:gsub ("%p", "%%%0") .. "#tape> <([^>]+)>")
local tape = tape_path and read_file ((latest:gsub ("state%.ttl$", "")) .. tape_path)
check (tape ~= nil and tape:match ('<TAPE [^>]*samples="24000"') ~= nil,
       "the tape is kept in " .. tostring (tape_path) .. ", one 500 ms loop at 48 kHz")

-- What Ardour's own controls show: the session holds no values for the ports
-- the JUCE-built LV2 did not have, so they start at their defaults although
-- the plug-in plays the restored settings until they are moved.
local automatable = proc:to_automatable ()
for param in automatable:all_automatable_params ():iter () do
  local control = automatable:automation_control (param, false)
  if control:name () == "Mix" then print ("     Ardour's Mix control shows " .. control:get_value ()) end
end

close_session ()
if failures > 0 then error (failures .. " check(s) failed") end
print ("all checks passed")
quit ()
