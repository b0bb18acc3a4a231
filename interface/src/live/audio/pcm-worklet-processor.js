// The audio worklet of the microphone capture, run on the audio rendering thread: it cuts the first input
// channel into frames of 4,096 samples of signed 16-bit PCM, each with its mean level, and reports the level
// alone while it is not recording. It is its own asset, loaded into the capture's audio context.

const FRAME_SAMPLES = 4096;

/** A sample as a finite number clamped to -1..1; anything else counts as silence. */
function clampSample(value) {
  if (!Number.isFinite(value)) return 0;
  return Math.min(1, Math.max(-1, value));
}

/** -1 becomes -32,768 and 1 becomes 32,767; halves round upwards. */
function toPcm16(sample) {
  return Math.floor((sample < 0 ? sample * 32768 : sample * 32767) + 0.5);
}

class AudioProcessorWorklet extends AudioWorkletProcessor {
  constructor() {
    super();
    this.isRecording = false;
    this.targetBufferSize = FRAME_SAMPLES;
    // Doubles: a block's 32-bit samples are held exactly, and a sample given at double precision keeps
    // its halves for the rounding.
    this.audioBuffer = new Float64Array(FRAME_SAMPLES);
    this.bufferIndex = 0;
    this.levelSumAbs = 0;
    this.levelCount = 0;
    this.port.onmessage = (event) => this.handleMessage(event.data);
  }

  handleMessage(message) {
    const type = message && message.type;
    if (type === "start-recording") {
      this.isRecording = true;
      this.bufferIndex = 0;
      this.levelSumAbs = 0;
      this.levelCount = 0;
      this.port.postMessage({ type: "recording-started", sampleRate });
    } else if (type === "stop-recording") {
      this.isRecording = false;
      this.sendFrame();
      this.port.postMessage({ type: "recording-stopped" });
    }
  }

  sendFrame() {
    if (this.bufferIndex === 0) return;
    const samples = this.bufferIndex;
    const pcm = new Int16Array(samples);
    for (let index = 0; index < samples; index += 1) pcm[index] = toPcm16(this.audioBuffer[index]);
    const level = this.levelCount === 0 ? 0 : this.levelSumAbs / this.levelCount;
    this.port.postMessage({ type: "audio-data", buffer: pcm.buffer, samples, level }, [pcm.buffer]);
    this.levelSumAbs = 0;
    this.levelCount = 0;
  }

  process(inputs) {
    const channel = inputs && inputs[0] && inputs[0][0];
    if (!channel || channel.length === 0) return true;
    for (let index = 0; index < channel.length; index += 1) {
      const sample = clampSample(channel[index]);
      this.levelSumAbs += Math.abs(sample);
      this.levelCount += 1;
      if (this.isRecording) {
        this.audioBuffer[this.bufferIndex] = sample;
        this.bufferIndex += 1;
      }
      if (this.levelCount >= this.targetBufferSize) {
        if (this.isRecording) {
          this.sendFrame();
          this.bufferIndex = 0;
        } else {
          this.port.postMessage({ type: "level", level: this.levelSumAbs / this.levelCount });
          this.levelSumAbs = 0;
          this.levelCount = 0;
        }
      }
    }
    return true;
  }
}

registerProcessor("audio-processor-worklet", AudioProcessorWorklet);
