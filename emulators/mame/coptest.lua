-- MAME autoboot script of the MAME rig: runs COPTEST.EXE on the emulated PC
-- and writes down what it saw, in the run folder (MAME's working directory).
--
-- Two ways, chosen by the files the runner left in the folder:
--
-- RUN.BIN (the DOSBox harness's run script): at the BIOS's boot interrupt the
-- loader (LOADER.BIN) goes to 0060:0000 and the file COPTEST.EXE to a free
-- segment; the loader runs each child of the script and rings its doorbell
-- byte at every step. This script, whose write tap on that byte runs inside
-- the ringing write, presses the scripted keys into the BIOS keyboard buffer
-- at the child's own keyboard requests, takes the screens and checks the
-- machine before and after each child exactly as the DOSBox harness does, and
-- writes SEEN.BIN in that harness's format. TIMES.TXT adds what the harness
-- format has no room for: the emulated time of each step, every DOS call, and
-- the emulated time spent inside each service (the BIOS's video, keyboard and
-- timer services, the loader's DOS calls) by function, from the rings the
-- loader gives at each call and at its return.
--
-- MARKS.TXT (optional) names texts, one a line: the first time the characters
-- a child has written through the BIOS (one a write call) end with a text, its
-- emulated time and the time spent inside the services so far go into
-- TIMES.TXT, so that a stretch of the run can be told apart from the rest.
--
-- DOSRUN.TXT (real DOS booted from the floppy): no loader. Every distinct text
-- screen is taken at each frame and at each video mode set, with its time,
-- until a line of the screen is one of the lines the file names (AUTOEXEC.BAT
-- echoes one after the program), into SCREENS.BIN and TIMES.TXT.
--
-- BOOTRUN.TXT (the floppy image booted by itself, FLOPPY.IMG): no loader.
-- Every distinct text screen is taken as in the DOSRUN way, keys are pressed
-- into the BIOS keyboard buffer at the program's own keyboard calls, and the
-- run ends at a screen line. Its lines:
--   drive          the script serves int 13h from FLOPPY.IMG through DRIVE.BIN
--                  (epc's single-density drive reads no PC floppy): at the
--                  boot interrupt the image's boot sector goes to 0000:7C00
--                  and runs, at every boot interrupt again
--   bad N          that drive fails every read of logical sector N
--   key C S TEXT   press character C and scan code S (hexadecimal) at the
--                  second keyboard call (int 16h reads the buffer's head)
--                  after a screen with TEXT on it was seen (the first call
--                  may be the program's emptying of the buffer); keys in
--                  their order, each TEXT seen after the key before
--   end N TEXT     the run ends when a row of the screen comes to hold the
--                  line TEXT for the N-th time
-- TIMES.TXT names each screen, boot, key and disk call with its time (on
-- MAME's own drive the BIOS's disk calls as they come in, "bios_disk").
--
-- PICTURES.TXT (optional) names children, by their index in the run script,
-- whose screen MAME itself is to draw: a few frames into the child's first
-- key wait, the screen's own snapshot goes into PICTUREn.PNG and the text
-- screen at that moment into PICTUREn.BIN, and the child is stopped.
--
-- TRACED.TXT (optional) names children, by their index, whose every
-- instruction from the start to the end goes into TRACEn.TXT through MAME's
-- debugger (the runner starts MAME with -debug -debugger none for them): one
-- line an instruction, its linear address first, no loop folded. TIMES.TXT
-- names the file and the linear addresses of the child's code segment and of
-- the loader's first byte and the byte after its last.
--
-- LAST.TXT always holds the last screen seen, for a run that never ends.
-- TIMES.TXT ends with "done" when everything was written: MAME may crash on
-- its way out after that, which costs nothing.

local machine = manager.machine
local cpu = machine.devices[":maincpu"]
local mem = cpu.spaces["program"]
local ports = cpu.spaces["io"]

local LOADER_SEGMENT = 0x0060
local LOADER = LOADER_SEGMENT * 16
-- The mailbox of the DOS stand-in, floppy/stand_in.asm (built with -DMAME_RIG).
local MB = {
    doorbell = 0x08, event = 0x09, ax = 0x0A, vector = 0x0C, stop = 0x0D, command = 0x0E,
    mode = 0x0F, page = 0x10, return_code = 0x11, exe_segment = 0x12, psp_segment = 0x14,
    load_error = 0x16, exe_bytes = 0x1A, tail = 0x20, fpu_before = 0xA0, fpu_after = 0x100,
}
local EV_NEXT, EV_START, EV_ENDED, EV_STOPPED = 1, 2, 3, 4
local EV_TICK, EV_VIDEO, EV_KEYBOARD, EV_DOS, EV_UNSUPPORTED = 5, 6, 7, 8, 9
local EV_VIDEO_DONE, EV_KEYBOARD_DONE, EV_DOS_DONE, EV_TIMER = 10, 11, 12, 13
local EV_CALIBRATE, EV_CALIBRATED = 14, 15

-- Where the children live: the PSP right above the loader, the file at 96 KiB,
-- above the 64 KiB data segment of a small-model program loaded behind the PSP.
local PSP_SEGMENT = 0x0200
local EXE_SEGMENT = 0x1800

-- Outcomes and reasons of emulators/dosbox/harness_protocol.h.
local CHILD_ENDED, CHILD_STOPPED, EXEC_FAILED, SCRIPT_UNREADABLE = 1, 2, 3, 4
local UNSUPPORTED_CALL, CHILD_WAITED_IN_VAIN = 6, 7
local STOP_AT_KEY_WAIT_IN_VAIN, KEY_WAIT_IN_VAIN_TICKS = 0x01, 18
local SNAPSHOT_CLEARED_SCREENS, ON_CLEARED = 0x02, 4
local ON_MODE_SET, ON_KEY_WAIT, ON_TICK = 1, 2, 3
local MAX_SNAPSHOTS = 255
-- Frames drawn between the start of a key wait and its picture: the frame
-- that was being drawn when the screen became complete may show some of the
-- screen before; the next one is all of it.
local PICTURE_FRAMES = 3
-- What the free BIOS prints right before its boot interrupt.
local BOOT_MESSAGE = "Booting OS..."

local function read_file(name)
    local f = io.open(name, "rb")
    if not f then return nil end
    local data = f:read("a")
    f:close()
    return data
end

local times = assert(io.open("TIMES.TXT", "w"))
local function note(line)
    times:write(line, "\n")
    times:flush()
end

local function now()
    return machine.time:as_double()
end

-- ------------------------------------------------------------ screens

local function u16(address) return mem:read_u16(address) end

-- The active page's text as the BIOS data area describes it.
local function screen_now()
    local mode = mem:read_u8(0x449)
    local page = mem:read_u8(0x462)
    local cursor = u16(0x450 + 2 * (page & 7))
    local base = (mode == 7 and 0xB0000 or 0xB8000) + u16(0x44E)
    local cells = {}
    for i = 0, 3999 do
        cells[#cells + 1] = string.char(mem:read_u8(base + i))
    end
    return {
        mode = mode, page = page, column = cursor & 0xFF, row = cursor >> 8,
        shape = u16(0x460), cells = table.concat(cells),
    }
end

-- Whether a frame falls inside a video mode set (one began at the last
-- video call and the processor is still in the ROMs): the screen would be the
-- text from before it with what the BIOS has already written of the new mode
-- to its data area (the cursor shape, say), which no program drew. The mode
-- set's screen was taken as it began; such frames are passed over until the
-- processor is back outside the ROMs or makes its next video call.
local function in_mode_set_frame(mode_set_begun)
    return mode_set_begun and cpu.state["CS"].value >= 0xC000
end

-- Has `look` take the screen at the end of every frame but those inside a
-- video mode set, and as each mode set begins. Gives the function that a tap
-- on the int 10h vector calls at every video call.
local function watch_screens(look)
    local ax = cpu.state["AX"]
    local in_mode_set = false
    emu.register_frame_done(function()
        if not in_mode_set_frame(in_mode_set) then
            in_mode_set = false
            look()
        end
    end)
    return function()
        in_mode_set = ax.value >> 8 == 0
        if in_mode_set then look() end
    end
end

-- What a read tap on the int 19h vector (64h to 67h) gives for the lanes of
-- `mask` at `offset`: the bytes of `value` (offset word low, segment word
-- high) where the read falls on the vector, 0 elsewhere.
local function int19_vector_read(value, offset, mask)
    local result = 0
    for byte = 0, 3 do
        if (mask >> (8 * byte)) & 0xFF ~= 0 then
            local address = offset + byte
            if address >= 0x64 and address <= 0x67 then
                result = result | (((value >> (8 * (address - 0x64))) & 0xFF) << (8 * byte))
            end
        end
    end
    return result
end

local function same_screen(a, b)
    return a and b and a.mode == b.mode and a.page == b.page and a.column == b.column and
        a.row == b.row and a.shape == b.shape and a.cells == b.cells
end

local function screen_text(s)
    local lines = {}
    for row = 0, 24 do
        local line = {}
        for column = 0, 79 do
            local c = s.cells:byte((row * 80 + column) * 2 + 1)
            line[#line + 1] = (c >= 32 and c < 127) and string.char(c) or " "
        end
        lines[#lines + 1] = (table.concat(line):gsub("%s+$", ""))
    end
    return table.concat(lines, "\n") .. "\n"
end

local function write_last(s, why)
    local f = io.open("LAST.TXT", "w")
    if f then
        f:write(string.format("%s at %.6f s\n", why, now()), screen_text(s))
        f:close()
    end
end

local function pack_screen(s)
    return string.pack("<I1I1I1I1I2", s.mode, s.page, s.column, s.row, s.shape) .. s.cells
end

-- A key into the BIOS keyboard buffer; false when the buffer is full.
local function press_into_bios(character, scan)
    local tail = u16(0x41C)
    local next = tail + 2
    if next >= u16(0x482) then next = u16(0x480) end
    if next == u16(0x41A) then return false end
    mem:write_u16(0x400 + tail, scan << 8 | character)
    mem:write_u16(0x41C, next)
    return true
end

-- ------------------------------------------------------------ real DOS

local function run_dos(markers)
    local out = assert(io.open("SCREENS.BIN", "wb"))
    local last = nil
    local count = 0
    local finished = false
    note("boot " .. string.format("%.6f", now()))
    local function look()
        if finished then return end
        local s = screen_now()
        if same_screen(s, last) then return end
        last = s
        count = count + 1
        out:write(pack_screen(s))
        out:flush()
        note(string.format("screen %d %.6f", count - 1, now()))
        write_last(s, "screen " .. (count - 1))
        local ended = false
        for line in screen_text(s):gmatch("[^\n]*") do
            for _, wanted in ipairs(markers) do
                if line == wanted then ended = true end
            end
        end
        if ended then
            finished = true
            out:close()
            note("done")
            times:close()
            machine:exit()
        end
    end
    -- A program that draws its last screen and clears it within one frame
    -- still has it seen: the screen is also taken at every video mode set,
    -- when the processor reads the int 10h vector with AH = 00h.
    local video_call = watch_screens(look)
    coptest_taps = { mem:install_read_tap(0x40, 0x40, "coptest_mode_set", function(offset, data)
        video_call()
        return data
    end) }
end

-- ------------------------------------------------------------ loader

local function run_loader(script_bytes)
    local report_out = assert(io.open("SEEN.BIN", "wb"))
    local children = {}
    local ok, magic, count = pcall(string.unpack, "<c4I1xI2", script_bytes)
    if not ok or magic ~= "CTS2" or count < 1 or #script_bytes < 8 + count * 326 then
        report_out:write(string.pack("<c4I1", "CTR2", SCRIPT_UNREADABLE), string.rep("\0", 2153))
        report_out:close()
        note("done")
        machine:exit()
        return
    end
    for i = 0, count - 1 do
        local at = 9 + i * 326
        local c = {}
        c.tick_limit, c.tail_length, c.key_count, c.mode, c.page, c.flags =
            string.unpack("<I2I1I1I1I1I1", script_bytes, at)
        c.tail = script_bytes:sub(at + 8, at + 8 + c.tail_length - 1)
        c.keys = {}
        for k = 0, c.key_count - 1 do
            local trigger, character, scan, _, request = string.unpack("<I1I1I1I1I2", script_bytes, at + 134 + k * 6)
            c.keys[#c.keys + 1] = { trigger = trigger, character = character, scan = scan, request = request }
        end
        children[#children + 1] = c
    end
    local loader = assert(read_file("LOADER.BIN"), "LOADER.BIN missing")
    local exe = assert(read_file("COPTEST.EXE"), "COPTEST.EXE missing")

    local child_index = -1
    local child = nil
    local running = false
    local report, progress, snapshots, last_screen, fresh_output, next_key, picture_frames
    local in_vain_since, cleared_pending
    -- Whether the screen may have changed since it was last read for a
    -- snapshot: only a video or DOS call changes it. The final key wait polls
    -- the keyboard as fast as the 8088 goes, and reading the whole screen at
    -- every poll made each of its ticks cost some 65 ms of wall time.
    local screen_maybe_changed
    local tick_vector_before

    -- ---------------------------------------------------- time inside services
    -- The calls in progress, innermost last: a timer tick in a video call, the
    -- BIOS's teletype calling its own video service, a DOS call reading the
    -- keyboard. Each call's time is its own service's, less the time of other
    -- services inside it; a service calling itself stays inside the outer call.
    local frames = {}
    -- What the hooks themselves add between their two rings (measured once by
    -- the loader's calibration), taken off each video and keyboard call and
    -- counted apart.
    local hook_window = 0
    local last_window = 0
    local calibration = {}
    local inside, services, written, marks_seen
    local video_calls  -- the child's own, those of the BIOS inside them left out
    local marks = {}
    for line in (read_file("MARKS.TXT") or ""):gmatch("[^\n]+") do marks[#marks + 1] = line end
    local KEEP_WRITTEN = 0
    for _, text in ipairs(marks) do KEEP_WRITTEN = math.max(KEEP_WRITTEN, #text) end

    local function enter(kind, interrupt, number, ax)
        frames[#frames + 1] = { kind = kind, interrupt = interrupt, number = number, ax = ax,
            start = now(), excluded = 0 }
    end

    local function inside_text()
        return string.format("%.9f %.9f %.9f %.9f %.9f", inside.video, inside.keyboard, inside.dos,
            inside.timer, inside.hooks)
    end

    -- The characters the child wrote, for its marks.
    local function wrote(character)
        if #marks == 0 then return end
        written = (written .. string.char(character)):sub(-KEEP_WRITTEN)
        for i, text in ipairs(marks) do
            if not marks_seen[i] and written:sub(-#text) == text then
                marks_seen[i] = true
                note(string.format("mark %d %d %.9f %d %s", child_index, i - 1, now(), video_calls,
                    inside_text()))
            end
        end
    end

    -- The return of the innermost call, which must be of `kind`.
    local function leave(kind)
        local frame = frames[#frames]
        if not frame or frame.kind ~= kind then
            if running then report.unbalanced = report.unbalanced + 1 end
            return
        end
        frames[#frames] = nil
        local whole = now() - frame.start
        last_window = whole
        local overhead = (kind == "video" or kind == "keyboard") and hook_window or 0
        local parent = frames[#frames]
        local nested = parent and parent.kind == kind
        if parent then
            parent.excluded = parent.excluded + (nested and frame.excluded + overhead or whole)
        end
        if not running then return end
        local key = string.format("%s %02X %02X", kind, frame.interrupt, frame.number)
        local service = services[key]
        if not service then
            service = { calls = 0, nested = 0, seconds = 0 }
            services[key] = service
            services[#services + 1] = key
        end
        inside.hooks = inside.hooks + overhead
        if nested then
            service.nested = service.nested + 1
            return
        end
        local own = whole - frame.excluded - overhead
        service.calls = service.calls + 1
        if kind == "video" then video_calls = video_calls + 1 end
        service.seconds = service.seconds + own
        inside[kind] = inside[kind] + own
        local f = frame.number
        if kind == "video" and (f == 0x09 or f == 0x0A or f == 0x0E) then wrote(frame.ax & 0xFF) end
    end

    -- A child's calls still open at its end end there. One that ended by
    -- itself has only its last DOS call (int 21h 4Ch, int 20h) open; a
    -- stopped one may be stopped in the middle of anything.
    local function close_frames(outcome)
        if outcome == CHILD_ENDED then
            local left = #frames
            if left > 0 and frames[1].kind == "dos" then left = left - 1 end
            report.unbalanced = report.unbalanced + left
        end
        while #frames > 0 do leave(frames[#frames].kind) end
        for _, key in ipairs(services) do
            local s = services[key]
            note(string.format("service %d %s %d %d %.9f", child_index, key, s.calls, s.nested, s.seconds))
        end
        note(string.format("inside %d %s", child_index, inside_text()))
        if report.unbalanced > 0 then
            note(string.format("unbalanced %d %d", child_index, report.unbalanced))
        end
    end

    -- MAME's own picture of a pictured child's first key wait.
    local pictured = {}
    for index in (read_file("PICTURES.TXT") or ""):gmatch("%d+") do
        pictured[tonumber(index)] = true
    end

    -- Children whose instructions are traced.
    local traced = {}
    for index in (read_file("TRACED.TXT") or ""):gmatch("%d+") do
        traced[tonumber(index)] = true
    end
    local tracing = false

    local function vector(n) return { u16(n * 4), u16(n * 4 + 2) } end

    local function take_snapshot(reason)
        screen_maybe_changed = false
        local s = screen_now()
        if reason ~= ON_MODE_SET and same_screen(s, last_screen) then return end
        last_screen = s
        write_last(s, "child " .. child_index .. " snapshot " .. #snapshots)
        if #snapshots >= MAX_SNAPSHOTS then
            report.lost = math.min(report.lost + 1, 255)
            return
        end
        snapshots[#snapshots + 1] = string.pack("<I1x", reason) ..
            string.pack("<I2I2I2I2I2I2", progress.ticks & 0xFFFF, progress.status & 0xFFFF,
                progress.reads & 0xFFFF, progress.idle & 0xFFFF, progress.mode_sets & 0xFFFF,
                progress.clears & 0xFFFF) .. pack_screen(s)
        note(string.format("snapshot %d %d %.6f", child_index, #snapshots - 1, now()))
    end

    local function machine_state(fpu_at)
        local s = screen_now()
        local shown = 0
        if s.mode <= 3 or s.mode == 7 then
            for i = 1, 4000, 2 do
                local c = s.cells:byte(i)
                if c ~= 0x20 and c ~= 0 then shown = shown + 1 end
            end
        end
        local parts = { string.pack("<I1I1I1xI2", s.mode, s.page, ports:read_u8(0x61), shown) }
        local t, k = vector(0x08), vector(0x1C)
        parts[#parts + 1] = string.pack("<I2I2I2I2", t[1], t[2], k[1], k[2])
        for i = 0, 13 do parts[#parts + 1] = string.char(mem:read_u8(LOADER + fpu_at + i)) end
        for i = 0, 1023 do parts[#parts + 1] = string.char(mem:read_u8(i)) end
        return table.concat(parts)
    end

    local function keyboard_empty() return u16(0x41A) == u16(0x41C) end

    local function press(character, scan)
        if not press_into_bios(character, scan) then report.dropped = report.dropped + 1 end
    end

    local function press_due_keys()
        while next_key <= #child.keys do
            local key = child.keys[next_key]
            local reached = key.trigger == 1 and progress.status or key.trigger == 2 and progress.reads or progress.idle
            if reached < key.request then return end
            press(key.character, key.scan)
            next_key = next_key + 1
            report.released = report.released + 1
        end
    end

    local function keys_in_buffer()
        local size = u16(0x482) - u16(0x480)
        return ((u16(0x41C) + size - u16(0x41A)) % size) // 2
    end

    -- The screen the last mode set left, once the child calls again or ends.
    local function take_pending_cleared_screen()
        if cleared_pending then
            cleared_pending = false
            take_snapshot(ON_CLEARED)
        end
    end

    local function finish_child(outcome)
        if tracing then
            machine.debugger:command("trace off,maincpu")
            tracing = false
        end
        take_pending_cleared_screen()
        close_frames(outcome)
        running = false
        report.after = machine_state(MB.fpu_after)
        report.left = keys_in_buffer()
        local rom = {}
        for i = 0, 13 do rom[#rom + 1] = string.char(mem:read_u8(0xFDFF0 + i)) end
        report_out:write(string.pack("<c4I1I1I1I1I2I1I1", "CTR2", outcome, mem:read_u8(LOADER + MB.return_code),
                0, report.released & 0xFF, 0, report.dropped & 0xFF, report.left & 0xFF),
            string.pack("<I2I2I2I2I2I2", progress.ticks & 0xFFFF, progress.status & 0xFFFF, progress.reads & 0xFFFF,
                progress.idle & 0xFFFF, progress.mode_sets & 0xFFFF, progress.clears & 0xFFFF),
            report.before, report.after,
            string.char(mem:read_u8(0xFFFFE)), table.concat(rom), string.char(mem:read_u8(0xFDFFE)),
            string.pack("<I1I1I1x", #snapshots, report.lost, child_index))
        for _, s in ipairs(snapshots) do report_out:write(s) end
        report_out:flush()
        note(string.format("end %d %.6f outcome %d video_calls %d", child_index, now(), outcome,
            progress.video_calls))
    end

    local function next_child()
        child_index = child_index + 1
        child = children[child_index + 1]
        if not child then
            mem:write_u8(LOADER + MB.command, 0)
            report_out:close()
            note("done")
            times:close()
            machine:exit()
            return
        end
        for i = 1, #exe do mem:write_u8(EXE_SEGMENT * 16 + i - 1, exe:byte(i)) end
        mem:write_u8(LOADER + MB.command, 1)
        mem:write_u8(LOADER + MB.mode, child.mode)
        mem:write_u8(LOADER + MB.page, child.page)
        mem:write_u16(LOADER + MB.exe_segment, EXE_SEGMENT)
        mem:write_u32(LOADER + MB.exe_bytes, #exe)
        mem:write_u16(LOADER + MB.psp_segment, PSP_SEGMENT)
        local tail = string.char(#child.tail) .. child.tail .. "\r"
        for i = 0, 127 do
            mem:write_u8(LOADER + MB.tail + i, i < #tail and tail:byte(i + 1) or 0)
        end
        report = { released = 0, dropped = 0, left = 0, lost = 0, unbalanced = 0 }
        frames = {}
        inside = { video = 0, keyboard = 0, dos = 0, timer = 0, hooks = 0 }
        services = {}
        written = ""
        marks_seen = {}
        video_calls = 0
        progress = { ticks = 0, status = 0, reads = 0, idle = 0, mode_sets = 0, clears = 0, video_calls = 0 }
        snapshots = {}
        last_screen = nil
        fresh_output = false
        screen_maybe_changed = true
        next_key = 1
        in_vain_since = nil
        cleared_pending = false
        picture_frames = nil
    end

    local function start_child()
        if mem:read_u8(LOADER + MB.load_error) ~= 0 then
            report.before = machine_state(MB.fpu_before)
            finish_child(EXEC_FAILED)
            return
        end
        -- Keys typed ahead are in the buffer before the child starts.
        mem:write_u16(0x41A, u16(0x41C))
        press_due_keys()
        report.before = machine_state(MB.fpu_before)
        tick_vector_before = vector(0x1C)
        running = true
        note(string.format("entry %d %.6f", child_index, now()))
        if traced[child_index] then
            -- The loader's last few instructions before the child's first
            -- come in too; they lie in the loader's segment.
            local file = string.format("TRACE%d.TXT", child_index)
            machine.debugger:command(string.format("trace %s,maincpu,noloop", file))
            tracing = true
            note(string.format("trace %d %s %d %d %d", child_index, file, (PSP_SEGMENT + 0x10) * 16,
                LOADER, LOADER + #loader))
        end
    end

    local function on_video(ax)
        local f = ax >> 8
        take_pending_cleared_screen()
        progress.video_calls = progress.video_calls + 1
        screen_maybe_changed = true
        if f == 0x00 then
            if fresh_output then take_snapshot(ON_MODE_SET) end
            fresh_output = false
            progress.mode_sets = progress.mode_sets + 1
            cleared_pending = child.flags & SNAPSHOT_CLEARED_SCREENS ~= 0
        elseif f == 0x07 then
            progress.clears = progress.clears + 1
            fresh_output = true
            -- What is drawn after a clear is seen again, even where it repeats
            -- the screen before the clear.
            last_screen = nil
        elseif f == 0x06 or f == 0x09 or f == 0x0A or f == 0x0E or f == 0x13 then
            fresh_output = true
        end
    end

    local function on_keyboard(ax)
        local f = ax >> 8
        take_pending_cleared_screen()
        if f == 0x01 or f == 0x11 then
            progress.status = progress.status + 1
            if keyboard_empty() then progress.idle = progress.idle + 1 end
        elseif f == 0x00 or f == 0x10 then
            progress.reads = progress.reads + 1
        else
            return
        end
        press_due_keys()
        -- A key pressed at this very request means the child does not wait.
        if keyboard_empty() then
            if screen_maybe_changed then take_snapshot(ON_KEY_WAIT) end
            if pictured[child_index] and not picture_frames and not report.stopping then
                picture_frames = 0
            end
            -- A wait that no scripted key will end: the child is stopped
            -- some ticks later, unless it ends by itself meanwhile.
            if child.flags & STOP_AT_KEY_WAIT_IN_VAIN ~= 0 and next_key > #child.keys and
                not in_vain_since then
                in_vain_since = progress.ticks
            end
        end
    end

    local function on_tick()
        progress.ticks = progress.ticks + 1
        local v = vector(0x1C)
        if v[1] ~= tick_vector_before[1] or v[2] ~= tick_vector_before[2] then
            take_snapshot(ON_TICK)
        end
        if progress.ticks >= child.tick_limit then
            mem:write_u8(LOADER + MB.stop, 1)
            report.stopping = CHILD_STOPPED
        elseif in_vain_since and progress.ticks - in_vain_since >= KEY_WAIT_IN_VAIN_TICKS and
            not report.stopping then
            mem:write_u8(LOADER + MB.stop, 1)
            report.stopping = CHILD_WAITED_IN_VAIN
        end
    end

    local function on_doorbell(event)
        local ax = u16(LOADER + MB.ax)
        -- The time inside the services, the loader's own calls included, so
        -- that its calibration call is measured too.
        if event == EV_VIDEO then
            enter("video", 0x10, ax >> 8, ax)
        elseif event == EV_KEYBOARD then
            enter("keyboard", 0x16, ax >> 8, ax)
        elseif event == EV_DOS then
            local vector = mem:read_u8(LOADER + MB.vector)
            enter("dos", vector, vector == 0x21 and ax >> 8 or 0, ax)
        elseif event == EV_TIMER then
            enter("timer", 0x08, 0, ax)
        elseif event == EV_VIDEO_DONE then
            leave("video")
        elseif event == EV_KEYBOARD_DONE then
            leave("keyboard")
        elseif event == EV_DOS_DONE then
            leave("dos")
        elseif event == EV_TICK then
            leave("timer")
        elseif event == EV_CALIBRATE then
            calibration[#calibration + 1] = now()
        elseif event == EV_CALIBRATED then
            local c = calibration
            hook_window = last_window - (c[2] - c[1]) + (c[4] - c[3])
            note(string.format("hook %.9f", hook_window))
        end
        if event == EV_NEXT then
            if boot_tap then
                boot_tap:remove()
                boot_tap = nil
            end
            next_child()
        elseif event == EV_START then
            start_child()
        elseif not running then
            return
        elseif event == EV_ENDED then
            finish_child(CHILD_ENDED)
        elseif event == EV_STOPPED then
            finish_child(report.stopping or CHILD_STOPPED)
            -- A stopped child leaves its hooks behind: the next finds the
            -- table as the one before found it.
            local before = report.before
            for i = 0, 1023 do mem:write_u8(i, before:byte(29 + i)) end
        elseif event == EV_TICK then
            on_tick()
        elseif event == EV_VIDEO then
            on_video(ax)
        elseif event == EV_KEYBOARD then
            on_keyboard(ax)
        elseif event == EV_DOS then
            screen_maybe_changed = true
            note(string.format("dos %d %02X %04X", child_index, mem:read_u8(LOADER + MB.vector), ax))
        elseif event == EV_UNSUPPORTED then
            note(string.format("unsupported %d %04X", child_index, ax))
            report.stopping = UNSUPPORTED_CALL
        end
    end

    local screen_device = nil
    for _, s in pairs(machine.screens) do screen_device = screen_device or s end
    emu.register_frame_done(function()
        if not running or not picture_frames then return end
        picture_frames = picture_frames + 1
        if picture_frames < PICTURE_FRAMES then return end
        picture_frames = nil
        local name = string.format("PICTURE%d", child_index)
        local failed = screen_device:snapshot(name .. ".PNG")
        local out = assert(io.open(name .. ".BIN", "wb"))
        out:write(pack_screen(screen_now()))
        out:close()
        if failed then
            note(string.format("no picture %d %s", child_index, tostring(failed)))
        else
            note(string.format("picture %d %.6f %s.PNG %s.BIN", child_index, now(), name, name))
        end
        mem:write_u8(LOADER + MB.stop, 1)
        report.stopping = CHILD_STOPPED
    end)

    local doorbell_tap = nil
    local boot_tap = nil
    -- Taps live as long as their handles do.
    coptest_taps = {}
    -- At the BIOS's boot interrupt: the loader goes in, and the vector read
    -- gives the loader's entry instead of the BIOS's boot code.
    -- The BIOS's memory test reads these bytes as well; its boot message on
    -- the screen tells the boot interrupt's own read.
    boot_tap = mem:install_read_tap(0x64, 0x67, "coptest_boot", function(offset, data, mask)
        if not doorbell_tap and not screen_text(screen_now()):find(BOOT_MESSAGE, 1, true) then
            return data
        end
        if not doorbell_tap then
            for i = 1, #loader do mem:write_u8(LOADER + i - 1, loader:byte(i)) end
            doorbell_tap = mem:install_write_tap(LOADER + MB.doorbell, LOADER + MB.doorbell,
                "coptest_doorbell", function(offset, data) on_doorbell(data & 0xFF) end)
            coptest_taps[#coptest_taps + 1] = doorbell_tap
            -- The table itself points there too, so that it reads the same
            -- once the tap is gone.
            mem:write_u16(0x64, 0)
            mem:write_u16(0x66, LOADER_SEGMENT)
            note(string.format("boot %.6f", now()))
        end
        return int19_vector_read(LOADER_SEGMENT << 16, offset, mask)
    end)
    coptest_taps[#coptest_taps + 1] = boot_tap
end

-- ------------------------------------------------------------ the floppy booted

local function run_boot(plan_text)
    local drive, bad, keys, end_count, end_line = false, {}, {}, 1, nil
    for line in plan_text:gmatch("[^\n]+") do
        local word, rest = line:match("^(%S+)%s?(.*)$")
        if word == "drive" then
            drive = true
        elseif word == "bad" then
            bad[tonumber(rest)] = true
        elseif word == "key" then
            local c, k, text = rest:match("^(%x+) (%x+) (.*)$")
            keys[#keys + 1] = { character = tonumber(c, 16), scan = tonumber(k, 16), text = text }
        elseif word == "end" then
            local n, text = rest:match("^(%d+) (.*)$")
            end_count, end_line = tonumber(n), text
        end
    end
    local image = drive and assert(read_file("FLOPPY.IMG"), "FLOPPY.IMG missing")
    local service = drive and assert(read_file("DRIVE.BIN"), "DRIVE.BIN missing")
    local DRIVE = 0x500
    local STAND_IN_SEGMENT = 0x0060
    local out = assert(io.open("SCREENS.BIN", "wb"))
    local last, last_text = nil, ""
    local count, ends_seen, next_key, calls_with_text = 0, 0, 1, 0
    local finished, boots, dirty, key_text_seen, end_rows = false, 0, true, false, 0
    local function finish()
        finished = true
        out:close()
        note("done")
        times:close()
        machine:exit()
    end
    local function look()
        dirty = false
        if finished then return end
        local s = screen_now()
        if same_screen(s, last) then return end
        last = s
        last_text = screen_text(s)
        count = count + 1
        out:write(pack_screen(s))
        out:flush()
        note(string.format("screen %d %.6f", count - 1, now()))
        write_last(s, "screen " .. (count - 1))
        if keys[next_key] and last_text:find(keys[next_key].text, 1, true) then
            key_text_seen = true
        end
        -- Each row that comes to hold the line counts once, however long
        -- it stays.
        local rows_with = 0
        for line in last_text:gmatch("[^\n]*") do
            if line == end_line then rows_with = rows_with + 1 end
        end
        if rows_with > end_rows then
            ends_seen = ends_seen + rows_with - end_rows
            if ends_seen >= end_count then finish() end
        end
        end_rows = rows_with
    end
    local video_call = watch_screens(look)
    coptest_taps = {}
    -- Video calls may change the screen; a mode set may clear one that no
    -- frame showed.
    coptest_taps[#coptest_taps + 1] = mem:install_read_tap(0x40, 0x40, "coptest_video", function(offset, data)
        dirty = true
        video_call()
        return data
    end)
    -- The BIOS's keyboard service reads the buffer's head at every call
    -- (and its keyboard interrupt when a key comes, which the script's keys
    -- never do).
    coptest_taps[#coptest_taps + 1] = mem:install_read_tap(0x41A, 0x41A, "coptest_keyboard", function(offset, data)
        if finished or next_key > #keys or boots == 0 then return data end
        if dirty then look() end
        if key_text_seen then
            calls_with_text = calls_with_text + 1
            local key = keys[next_key]
            if calls_with_text == 2 and press_into_bios(key.character, key.scan) then
                note(string.format("key %d %.6f", next_key - 1, now()))
                next_key = next_key + 1
                calls_with_text = 0
                key_text_seen = false
            end
        end
        return data
    end)
    -- The boot interrupt: the BIOS's memory test reads these bytes as well,
    -- and the BIOS's own code now and then later; its boot message on the
    -- screen tells the first boot's own read, and the code that reads them
    -- tells a boot interrupt of the stand-in or the boot sector.
    local cs, ip = cpu.state["CS"], cpu.state["IP"]
    local in_boot = false
    coptest_taps[#coptest_taps + 1] = mem:install_read_tap(0x64, 0x67, "coptest_boot", function(offset, data, mask)
        if offset == 0x64 then
            if boots == 0 then
                in_boot = screen_text(screen_now()):find(BOOT_MESSAGE, 1, true) ~= nil
            else
                in_boot = cs.value == STAND_IN_SEGMENT or
                    (cs.value == 0 and ip.value >= 0x7C00 and ip.value < 0x7E00)
            end
        end
        if not in_boot then return data end
        if offset == 0x64 then
            boots = boots + 1
            note(string.format("boot %d %.6f", boots, now()))
            if drive then
                for i = 1, 512 do mem:write_u8(0x7C00 + i - 1, image:byte(i)) end
                for i = 1, #service do mem:write_u8(DRIVE + i - 1, service:byte(i)) end
                mem:write_u16(0x13 * 4, 0)
                mem:write_u16(0x13 * 4 + 2, DRIVE >> 4)
            end
        end
        if not drive then return data end
        -- Int 19h now goes to the boot sector.
        return int19_vector_read(0x7C00, offset, mask)
    end)
    -- MAME's own drive: each call of the BIOS's disk service (its vector read)
    -- that the boot sector or the stand-in makes, with what it asks, for the
    -- time the reads take. (The BIOS's own code reads the vector too.)
    if not drive then
        local ax, cx, dx = cpu.state["AX"], cpu.state["CX"], cpu.state["DX"]
        coptest_taps[#coptest_taps + 1] = mem:install_read_tap(0x4C, 0x4C, "coptest_bios_disk", function(offset, data)
            local ours = cs.value == STAND_IN_SEGMENT or
                (cs.value == 0 and ip.value >= 0x7C00 and ip.value < 0x7E00)
            if boots > 0 and not finished and ours then
                local sector = ((cx.value >> 8) * 2 + (dx.value >> 8)) * 9 + (cx.value & 0x3F) - 1
                note(string.format("bios_disk %02X %d %d %.6f", ax.value >> 8, sector, ax.value & 0xFF, now()))
            end
            return data
        end)
    end
    if drive then
        coptest_taps[#coptest_taps + 1] = mem:install_write_tap(DRIVE + 4, DRIVE + 4, "coptest_drive", function(offset, data)
            -- The BIOS's memory test writes here too, before the boot.
            if boots == 0 then return end
            local function r16(at) return mem:read_u16(DRIVE + at) end
            local call_ax, call_bx, call_cx, call_dx, call_es = r16(6), r16(8), r16(10), r16(12), r16(14)
            local f = call_ax >> 8
            local ok, result = true, 0
            local sector, sectors = 0, 0
            if f == 0x02 then
                sectors = call_ax & 0xFF
                local cylinder, head = call_cx >> 8, call_dx >> 8
                sector = (cylinder * 2 + head) * 9 + (call_cx & 0x3F) - 1
                for i = 0, sectors - 1 do
                    if bad[sector + i] or (sector + i + 1) * 512 > #image then ok = false end
                end
                if ok then
                    local to = call_es * 16 + call_bx
                    for i = 0, sectors * 512 - 1 do mem:write_u8(to + i, image:byte(sector * 512 + i + 1)) end
                    result = sectors
                else
                    result = 0x1000  -- a CRC error
                end
            elseif f ~= 0x00 then
                ok, result = false, 0x0100
            end
            mem:write_u16(DRIVE + 0x10, result)
            mem:write_u8(DRIVE + 5, ok and 1 or 0)
            note(string.format("disk %02X %d %d %d %.6f", f, sector, sectors, ok and 1 or 0, now()))
        end)
    end
end

local script = read_file("RUN.BIN")
local boot_plan = read_file("BOOTRUN.TXT")
if script then
    run_loader(script)
elseif boot_plan then
    run_boot(boot_plan)
else
    local lines = read_file("DOSRUN.TXT")
    if lines then
        local markers = {}
        for line in lines:gmatch("[^\n]+") do markers[#markers + 1] = line end
        run_dos(markers)
    else
        note("no RUN.BIN, BOOTRUN.TXT or DOSRUN.TXT")
        machine:exit()
    end
end
