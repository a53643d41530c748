// The PC's speaker through Web Audio: while it sounds, a square wave at the
// frequency timer channel 2 divides its 1,193,182 Hz input down to, started
// and stopped at the tick the program changed it, a fixed short delay after
// the tick's wall-clock time so that a change is never scheduled in the past.
(function (root) {
  "use strict";

  const PIT_INPUT_HZ = 1193182;
  const DELAY_S = 0.1;
  const VOLUME = 0.08;

  class SpeakerAudio {
    constructor() {
      this.context = null;
      this.gain = null;
      this.muted = false;
      this.oscillator = null;
      this.anchor = null; // {tick, time}: the tick that sounds at audio time `time`
      // Every tone scheduled, {frequency, startTick, stopTick, start, stop}
      // in audio seconds; the tests read it.
      this.tones = [];
    }

    // Browsers let a page make sound only after a user gesture: called from one.
    unlock() {
      const Context = root.AudioContext || root.webkitAudioContext;
      if (!Context) return;
      if (!this.context) {
        this.context = new Context();
        this.gain = this.context.createGain();
        this.gain.gain.value = this.muted ? 0 : VOLUME;
        this.gain.connect(this.context.destination);
      }
      if (this.context.state === "suspended") this.context.resume();
    }

    setMuted(muted) {
      this.muted = muted;
      if (this.gain) this.gain.gain.setValueAtTime(muted ? 0 : VOLUME, this.context.currentTime);
    }

    // From now on tick `tick` sounds at the present moment (plus the delay):
    // at the start of a run and whenever the pace changes.
    anchorAt(tick, ticksPerSecond) {
      this.ticksPerSecond = ticksPerSecond;
      this.anchor = this.context ? { tick, time: this.context.currentTime + DELAY_S } : null;
    }

    timeOf(tick) {
      const time = this.anchor.time + (tick - this.anchor.tick) / this.ticksPerSecond;
      return Math.max(time, this.context.currentTime);
    }

    // The speaker's changes [{tick, sounding, divisor}] in the order they came.
    play(changes) {
      if (!this.context || !this.anchor) return;
      for (const change of changes) {
        const time = this.timeOf(change.tick);
        this.silence(time, change.tick);
        if (change.sounding && change.divisor > 0) {
          const oscillator = this.context.createOscillator();
          oscillator.type = "square";
          oscillator.frequency.value = PIT_INPUT_HZ / change.divisor;
          oscillator.connect(this.gain);
          oscillator.start(time);
          this.oscillator = oscillator;
          this.tones.push({
            frequency: oscillator.frequency.value,
            startTick: change.tick,
            stopTick: null,
            start: time,
            stop: null,
          });
        }
      }
    }

    // Stops the tone that sounds, at audio time `time` (now by default).
    silence(time, tick) {
      if (!this.oscillator) return;
      const at = time === undefined ? this.context.currentTime : time;
      this.oscillator.stop(at);
      const tone = this.tones[this.tones.length - 1];
      tone.stop = at;
      tone.stopTick = tick === undefined ? null : tick;
      this.oscillator = null;
    }

    // No more sound from this run: it ended, stopped, or went fast.
    release() {
      if (this.context) this.silence();
      this.anchor = null;
    }
  }

  root.SpeakerAudio = SpeakerAudio;
})(self);
