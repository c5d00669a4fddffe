// The browser test's ear: connected after the page's player, it sends back
// what the player gives out as 16-bit stereo frames (the player's samples are
// n / 32768, so they come back exactly), in chunks, and outputs silence itself.
// First it tells the context's frame that its first chunk starts at, so that
// each frame heard has its time on the context's clock.
class Listener extends AudioWorkletProcessor {
    constructor() {
        super();
        this.chunk = new Int16Array(2 * 8192);
        this.filled = 0;
        this.port.onmessage = () => this.send();
    }

    send() {
        const full = this.chunk.slice(0, this.filled);
        this.port.postMessage(full, [full.buffer]);
        this.filled = 0;
    }

    process(inputs, outputs) {
        // An input with no channels is a silent quantum.
        const left = inputs[0][0];
        const right = inputs[0][1] || left;
        const frames = left ? left.length : outputs[0][0].length;
        if (this.firstFrame === undefined) {
            this.firstFrame = currentFrame;
            this.port.postMessage({ firstFrame: currentFrame });
        }
        for (let i = 0; i < frames; ++i) {
            this.chunk[this.filled++] = left ? Math.max(-32768, Math.min(32767, Math.round(left[i] * 32768))) : 0;
            this.chunk[this.filled++] = left ? Math.max(-32768, Math.min(32767, Math.round(right[i] * 32768))) : 0;
            if (this.filled === this.chunk.length) this.send();
        }
        return true;
    }
}

registerProcessor('qvx-listener', Listener);
