// The page's sound device: plays the 16-bit stereo buffers it is sent whole and
// in order, silence while it has none, and reports each buffer as taken once
// no more than its lead is left to play. The buffers come from the program's
// thread, and the reports go back to it, over the port the page hands over
// ({program}); the page itself only asks for the last frames to be played out.
//
// A buffer is reported when no more than kLeadFrames of it are left, as a
// sound card's driver takes a buffer ahead of playing its end: here as soon as
// it starts to play, so that the program's refill has the rest of it and the
// whole of the next buffer, 227 ms, before the player runs dry, and outlasts
// a stall of the program's thread of about 200 ms. The scene steps on each
// report, so the page draws the pictures this lead (which it is told) behind
// the frame clock, in step with what is heard.
const kLeadFrames = 5000;

class BufferPlayer extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.position = 0;  // frames of the oldest buffer already played
        this.reported = false;  // whether the oldest buffer has been reported
        this.draining = false;  // the page waits for the last frames to go out
        this.program = null;  // the port to and from the program's thread
        const receive = (event) => {
            if (event.data.program) {
                this.program = event.data.program;
                this.program.onmessage = receive;
            } else if (event.data.reset) {
                // What was reported belongs to the program again, and its
                // last frames play out; the rest is dropped.
                this.queue = this.reported ? this.queue.slice(0, 1) : [];
                if (!this.reported) this.position = 0;
            } else if (event.data.drain) {
                this.draining = true;
            } else {
                this.queue.push(event.data);
            }
        };
        this.port.onmessage = receive;
        this.port.postMessage({ leadFrames: kLeadFrames });
    }

    process(inputs, outputs) {
        const left = outputs[0][0];
        const right = outputs[0][1] || left;
        for (let i = 0; i < left.length; ++i) {
            const playing = this.queue[0];
            if (playing === undefined) {
                left[i] = 0;
                right[i] = 0;
                continue;
            }
            const samples = playing.samples;
            if (!this.reported && samples.length / 2 - this.position <= kLeadFrames) {
                this.reported = true;
                (this.program || this.port).postMessage({ finished: playing.number });
            }
            left[i] = samples[2 * this.position] / 32768;
            right[i] = samples[2 * this.position + 1] / 32768;
            if (2 * ++this.position >= samples.length) {
                this.queue.shift();
                this.position = 0;
                this.reported = false;
            }
        }
        if (this.draining && this.queue.length === 0) {
            this.draining = false;
            this.port.postMessage({ drained: true });
        }
        return true;
    }
}

registerProcessor('qvx-buffer-player', BufferPlayer);
