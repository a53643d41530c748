// The page: the choices, a run at the PC's pace (or fast), its keys, screen
// and speaker, and what it leaves: the verdict, the screen as text, the report.
(function () {
  "use strict";

  const { CoptestRun, TICKS_PER_SECOND } = CoptestMachine;
  const $ = (id) => document.getElementById(id);

  // A fast run gets this much of each animation frame, in steps of ticks.
  const FAST_FRAME_MS = 12;
  const FAST_STEP_TICKS = 200;
  // A page that fell further behind the PC's pace than this (a hidden tab)
  // goes on from where it is rather than racing to catch up.
  const MOST_TICKS_BEHIND = Math.round(TICKS_PER_SECOND);

  const view = new ScreenView($("screen"), COPTEST_VGA_FONT);
  const audio = new SpeakerAudio();
  let compiled = null;
  let current = null; // {run, anchorTick, anchorWall, reportUrl, paced}
  // The one drawing loop: requested by the first run, then by each frame for
  // the page's life (the last screen blinks on after its run). A run only
  // starts it when no frame is waiting, so runs never add loops.
  let frameRequest = 0;
  let frameCount = 0; // frame callbacks so far, for the tests

  function setStatus(text) {
    $("status").textContent = text;
  }

  async function compileModule() {
    if (WebAssembly.compileStreaming) {
      try {
        return await WebAssembly.compileStreaming(fetch("coptest.wasm"));
      } catch (error) {
        // A server that does not say application/wasm: compile from the bytes.
      }
    }
    const response = await fetch("coptest.wasm");
    if (!response.ok) throw new Error(`coptest.wasm: ${response.status} ${response.statusText}`);
    return WebAssembly.compile(await response.arrayBuffer());
  }

  // The selects show short labels that fit their width; the rest of each
  // choice (the ROM's bytes, what a model leads to) is the note below it.
  function fillChoices(choices) {
    const profile = $("profile");
    for (const p of choices.profiles) {
      const rom = / \(([^()]*)\)$/.exec(p.description);
      const label = rom ? p.description.slice(0, rom.index) : p.description;
      const option = new Option(label, p.name, false, p.name === choices.default_profile);
      option.dataset.description = rom ? `ROM: ${rom[1]}` : "";
      profile.add(option);
    }
    const fpu = $("fpu");
    for (const f of choices.fpus) {
      const option = new Option(f.name, f.name, false, f.name === choices.default_fpu);
      option.dataset.description = `${f.description}; leads to: ${f.leads_to}`;
      fpu.add(option);
    }
    const describe = () => {
      $("profile-rom").textContent = profile.selectedOptions[0].dataset.description;
      $("fpu-effect").textContent = fpu.selectedOptions[0].dataset.description;
    };
    profile.addEventListener("change", describe);
    fpu.addEventListener("change", describe);
    describe();
    const videoBios = () => {
      const none = $("no-video-bios").checked;
      for (const id of ["start-mode", "kept-screen", "start-page"]) $(id).disabled = none;
    };
    $("no-video-bios").addEventListener("change", videoBios);
    videoBios();
  }

  function settings() {
    const tail = [$("sa").checked ? "SA" : null, $("fakefail").checked ? "FAKEFAIL" : null]
      .filter(Boolean)
      .join(" ");
    const videoBios = !$("no-video-bios").checked;
    return {
      profile: $("profile").value,
      fpu: $("fpu").value,
      tail,
      videoBios,
      startMode: videoBios ? Number($("start-mode").value) | ($("kept-screen").checked ? 0x80 : 0) : null,
      startPage: videoBios ? Number($("start-page").value) : null,
      // Paced until a frame runs it fast (see advance).
      realTime: true,
    };
  }

  async function startRun() {
    // Inside the click: the one moment a browser lets the page start sound.
    audio.unlock();
    endRun(false);
    $("run").disabled = true;
    let run;
    try {
      run = await CoptestRun.create(createCoptest, compiled, settings());
    } catch (error) {
      setStatus(`Refused: ${error.message}`);
      $("run").disabled = false;
      return;
    }
    current = { run, anchorTick: 0, anchorWall: performance.now(), reportUrl: null, paced: true };
    if (!$("fast").checked) audio.anchorAt(0, TICKS_PER_SECOND);
    $("run").disabled = false;
    $("stop").disabled = false;
    $("copy-text").disabled = false;
    $("verdict").textContent = "";
    setReport(null);
    $("screen").focus();
    if (!frameRequest) frameRequest = requestAnimationFrame(frame);
  }

  function setReport(text) {
    const link = $("report");
    if (current && current.reportUrl) URL.revokeObjectURL(current.reportUrl);
    if (text) {
      current.reportUrl = URL.createObjectURL(new Blob([text], { type: "application/json" }));
      link.href = current.reportUrl;
      link.classList.remove("disabled");
      link.setAttribute("aria-disabled", "false");
    } else {
      link.removeAttribute("href");
      link.classList.add("disabled");
      link.setAttribute("aria-disabled", "true");
    }
  }

  // The run is over (it ended, or `stopped` by the operator): what it leaves.
  function endRun(stopped) {
    if (!current) return;
    const run = current.run;
    if (stopped && !run.ended()) run.stop();
    audio.release();
    $("stop").disabled = true;
    if (run.ended()) {
      view.show(run.screen());
      $("verdict").textContent = run.verdictLine();
      const code = run.returnCode();
      setStatus(`Ended: ${run.ending()}` + (code >= 0 ? `, DOS return code ${code}` : ""));
      setReport(run.report());
    }
  }

  function advance(now) {
    const run = current.run;
    if ($("fast").checked) {
      // The report's view.real_time is true, as for the Linux program, when
      // the run kept the PC's pace of 18.2 ticks a second, and a run that went
      // fast did not keep it, even in part: any frame that runs it fast makes
      // it false for good, going back to the PC's pace or not. Ticking "fast"
      // and unticking it before a frame ran leaves the run paced.
      if (current.paced) {
        current.paced = false;
        run.setRealTime(false);
      }
      const until = performance.now() + FAST_FRAME_MS;
      do {
        run.advance(FAST_STEP_TICKS);
      } while (!run.ended() && performance.now() < until);
      run.takeSpeakerChanges(); // the speaker sounds only at the PC's pace
      return;
    }
    let due = current.anchorTick + Math.floor(((now - current.anchorWall) * TICKS_PER_SECOND) / 1000);
    if (due - run.ticks() > MOST_TICKS_BEHIND) {
      reanchor(now);
      due = run.ticks();
    }
    if (due > run.ticks()) run.advance(due - run.ticks());
    audio.play(run.takeSpeakerChanges());
  }

  // The PC's pace goes on from this moment and this tick.
  function reanchor(now) {
    current.anchorTick = current.run.ticks();
    current.anchorWall = now;
    audio.anchorAt(current.anchorTick, TICKS_PER_SECOND);
  }

  function frame(now) {
    frameRequest = requestAnimationFrame(frame);
    ++frameCount;
    const run = current.run;
    if (!run.ended()) {
      advance(now);
      if (run.ended()) {
        endRun(false);
      } else {
        view.show(run.screen());
        const verdict = run.verdict();
        $("verdict").textContent = verdict ? `Verdict: ${verdict}` : "";
        // After a failure the run waits at the halt prompt, whose way out on
        // a PC is a hidden sequence: here it is Stop.
        const halted = /fail/.test(verdict || "");
        setStatus(`Running: tick ${run.ticks()}` + ($("fast").checked ? " (fast)" : "") +
          (halted ? HALT_PROMPT_HINT : ""));
      }
    }
    view.draw(performance.now());
  }

  function press(name) {
    if (!current || current.run.ended()) return;
    try {
      current.run.pressKey(name);
    } catch (error) {
      // A key the PC's keyboard does not have: nothing reaches the PC.
    }
  }

  const HALT_PROMPT_HINT =
    ". At the halt prompt F1 tests again and F10 shows the prompt again; Stop ends the run " +
    "(the exit sequence that leaves it on a PC stays secret)";

  const NAMED_KEYS = { Enter: "ENTER", Escape: "ESC", " ": "SPACE" };

  // The key-script name of a key, for the keys a PC keyboard of the time has.
  function keyName(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return null;
    if (/^F([1-9]|1[0-2])$/.test(event.key)) return event.key;
    if (NAMED_KEYS[event.key]) return NAMED_KEYS[event.key];
    if (event.key.length === 1 && event.key >= "!" && event.key <= "~") return event.key;
    return null;
  }

  document.addEventListener("keydown", (event) => {
    if (!current || current.run.ended()) return;
    const name = keyName(event);
    if (!name) return;
    // The form's own controls keep their keys, except the function keys,
    // which the PC takes from the browser (F1 would open its help).
    const inForm = event.target instanceof Element && event.target.closest("form, button, a");
    if (inForm && !/^F\d+$/.test(name)) return;
    event.preventDefault();
    press(name);
  });

  for (const button of document.querySelectorAll("#keys button")) {
    button.addEventListener("click", () => {
      audio.unlock();
      press(button.dataset.key);
      // The keyboard is the PC's again: left on the button, the focus would
      // keep the letters from it and make Space or Enter press the button again.
      $("screen").focus({ preventScroll: true });
    });
  }

  $("choices").addEventListener("submit", (event) => {
    event.preventDefault();
    startRun();
  });
  $("stop").addEventListener("click", () => endRun(true));
  $("fast").addEventListener("change", () => {
    if (!current || current.run.ended()) return;
    if ($("fast").checked) {
      audio.release();
    } else {
      reanchor(performance.now());
    }
  });
  $("mute").addEventListener("change", () => audio.setMuted($("mute").checked));

  $("copy-text").addEventListener("click", async () => {
    if (!current) return;
    const text = current.run.screenText();
    try {
      await navigator.clipboard.writeText(text);
      setStatus("The screen is on the clipboard as text.");
    } catch (error) {
      // Without the asynchronous clipboard (an older browser, no permission).
      const area = document.createElement("textarea");
      area.value = text;
      document.body.append(area);
      area.select();
      const copied = document.execCommand("copy");
      area.remove();
      setStatus(copied ? "The screen is on the clipboard as text." : "The browser refused the clipboard.");
    }
  });

  // For the page's tests: what the page holds, read without reaching into the DOM.
  window.coptestPage = {
    audio,
    view,
    readyMs: null,
    frames: () => frameCount,
    run: () => (current ? current.run : null),
  };

  compileModule()
    .then((module) => {
      compiled = module;
      return CoptestRun.choices(createCoptest, compiled);
    })
    .then((choices) => {
      fillChoices(choices);
      $("run").disabled = false;
      setStatus("Ready: choose a machine and a coprocessor, then Run.");
      window.coptestPage.readyMs = performance.now();
    })
    .catch((error) => setStatus(`The page could not load the PC: ${error.message}`));

  // A blank screen until the first run.
  view.show({
    columns: 80,
    rows: 25,
    cursorColumn: 0,
    cursorRow: 0,
    cursorVisible: false,
    cells: new Uint8Array(80 * 25 * 2).map((_, i) => (i % 2 ? 0x07 : 0x20)),
  });
  view.draw(performance.now());
})();
