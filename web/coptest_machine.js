// One run of the diagnostic on a simulated PC in WebAssembly, over the C API
// of web/machine_api.cpp. The page and the node tests both use it.
//
// Every run is a new instance of the one compiled module: its data starts at
// the load values the module's data segments hold, as a program loaded from
// disk does, and nothing of an earlier run (the BIOS buffer, the coprocessor,
// a half-finished prompt) can reach it.
(function (root) {
  "use strict";

  // Ticks of the PC's timer a second: 1,193,182 Hz over 65,536.
  const TICKS_PER_SECOND = 1193182 / 65536;
  const SCREEN_HEADER = 6;

  async function newInstance(factory, compiled) {
    return factory({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
        return {};
      },
      print() {},
      printErr(text) {
        if (typeof console !== "undefined") console.warn("coptest:", text);
      },
    });
  }

  class CoptestRun {
    constructor(module) {
      this.m = module;
    }

    // What this build offers: {profiles: [{name, description}], fpus:
    // [{name, description, leads_to}], default_profile, default_fpu}.
    static async choices(factory, compiled) {
      const m = await newInstance(factory, compiled);
      return JSON.parse(m.UTF8ToString(m._coptest_choices()));
    }

    // settings: {profile, fpu, tail ("SA FAKEFAIL"), startMode, startPage
    // (numbers, or null for the default), videoBios (boolean), realTime}.
    // Throws an Error with the program's message when the machine cannot be made.
    static async create(factory, compiled, settings) {
      const run = new CoptestRun(await newInstance(factory, compiled));
      const made = run.withStrings([settings.profile, settings.fpu, settings.tail || ""], (p) =>
        run.m._coptest_create(
          p[0],
          p[1],
          p[2],
          settings.startMode == null ? -1 : settings.startMode,
          settings.startPage == null ? -1 : settings.startPage,
          settings.videoBios === false ? 0 : 1
        )
      );
      if (!made) throw new Error(run.error());
      run.setRealTime(settings.realTime);
      return run;
    }

    // Whether the report says the run kept the PC's pace.
    setRealTime(realTime) {
      this.m._coptest_set_real_time(realTime ? 1 : 0);
    }

    withStrings(texts, use) {
      const pointers = texts.map((text) => {
        const size = this.m.lengthBytesUTF8(text) + 1;
        const pointer = this.m._malloc(size);
        this.m.stringToUTF8(text, pointer, size);
        return pointer;
      });
      try {
        return use(pointers);
      } finally {
        pointers.forEach((pointer) => this.m._free(pointer));
      }
    }

    text(pointer) {
      return this.m.UTF8ToString(pointer);
    }

    error() {
      return this.text(this.m._coptest_error());
    }

    // A key by its key-script name: "F1", "F10", "ENTER", "ESC", "SPACE",
    // a printable character, "0xNN". Throws on a name that is not one key.
    pressKey(name) {
      if (!this.withStrings([name], (p) => this.m._coptest_press_key(p[0]))) {
        throw new Error(this.error());
      }
    }

    // Lets the PC run `ticks` timer ticks (or to its end); true when the run has ended.
    advance(ticks) {
      const state = this.m._coptest_advance(ticks);
      if (state === 1) this.m.coptestWakeUp();
      return this.ended();
    }

    ended() {
      return this.m._coptest_ended() === 1;
    }

    ticks() {
      return this.m._coptest_ticks();
    }

    stop() {
      this.m._coptest_stop();
    }

    // {columns, rows, cursorColumn, cursorRow, cursorVisible, videoMode,
    // cells: Uint8Array of character, attribute pairs row by row}.
    screen() {
      const at = this.m._coptest_screen();
      const heap = this.m.HEAPU8;
      const columns = heap[at];
      const rows = heap[at + 1];
      return {
        columns,
        rows,
        cursorColumn: heap[at + 2],
        cursorRow: heap[at + 3],
        cursorVisible: heap[at + 4] === 1,
        videoMode: heap[at + 5] === 0xff ? null : heap[at + 5],
        cells: heap.slice(at + SCREEN_HEADER, at + SCREEN_HEADER + 2 * columns * rows),
      };
    }

    screenText() {
      return this.text(this.m._coptest_screen_text());
    }

    // The speaker's changes since the last call: [{tick, sounding, divisor}].
    takeSpeakerChanges() {
      const count = this.m._coptest_speaker_count();
      const first = this.m._coptest_speaker_changes() / 8;
      const values = this.m.HEAPF64.slice(first, first + 3 * count);
      this.m._coptest_take_speaker();
      const changes = [];
      for (let i = 0; i < count; ++i) {
        changes.push({
          tick: values[3 * i],
          sounding: values[3 * i + 1] === 1,
          divisor: values[3 * i + 2],
        });
      }
      return changes;
    }

    verdict() {
      return this.text(this.m._coptest_verdict());
    }
    verdictLine() {
      return this.text(this.m._coptest_verdict_line());
    }
    ending() {
      return this.text(this.m._coptest_ending());
    }
    returnCode() {
      return this.m._coptest_return_code();
    }
    report() {
      return this.text(this.m._coptest_report());
    }
  }

  const api = { CoptestRun, TICKS_PER_SECOND };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
  } else {
    root.CoptestMachine = api;
  }
})(typeof self !== "undefined" ? self : this);
