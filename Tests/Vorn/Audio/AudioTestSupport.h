#pragma once

// Shared by the audio tests: synthetic audio files (WAV, Ogg Vorbis encoded in-process, a small
// tracker module) and in-memory files and buffers made of them, signal measurements, a scriptable audio device and an OpenAL loopback device
// that renders on request.

#include <Shared/IO/MemoryStream.h>
#include <Support/TestSupport.h>
#include <Vorn/Audio/ALAudioDevice.h>
#include <Vorn/Audio/AudioBuffer.h>
#include <Vorn/Audio/AudioDeviceBase.h>
#include <Vorn/Audio/IAudioPlayer.h>
#include <Vorn/ServiceLocator.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace AudioTesting
{
	inline void appendU16(std::string& out, std::uint32_t v)
	{
		out.push_back(char(v & 0xFF));
		out.push_back(char((v >> 8) & 0xFF));
	}

	inline void appendU32(std::string& out, std::uint32_t v)
	{
		appendU16(out, v & 0xFFFF);
		appendU16(out, v >> 16);
	}

	/** Interleaved 16-bit samples of a sine, the same on every channel. */
	inline std::vector<std::int16_t> Sine16(double frequency, int rate, int frames, int channels = 1, double amplitude = 0.5)
	{
		std::vector<std::int16_t> samples(std::size_t(frames) * channels);
		for (int i = 0; i < frames; i++) {
			const double v = amplitude * std::sin(2.0 * M_PI * frequency * i / rate);
			for (int c = 0; c < channels; c++) {
				samples[std::size_t(i) * channels + c] = std::int16_t(std::lround(v * 32767.0));
			}
		}
		return samples;
	}

	inline std::string Bytes(const std::vector<std::int16_t>& samples)
	{
		return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
	}

	/** Everything a WAV header can say, so that tests can also write nonsense. */
	struct WavSpec
	{
		std::uint16_t formatTag = 1;
		std::uint16_t channels = 1;
		std::uint32_t rate = 22050;
		std::uint16_t bits = 16;
		std::int32_t blockAlign = -1;       // -1: channels * bits / 8
		std::int64_t declaredDataSize = -1; // -1: the real size
		bool extensible = false;            // WAVE_FORMAT_EXTENSIBLE with the PCM sub-format
		std::string chunksBeforeFormat;     // raw chunks placed before "fmt "
		std::string chunksBeforeData;       // raw chunks placed between "fmt " and "data"
		std::string chunksAfterData;        // raw chunks after the samples
	};

	/** One raw chunk with its header (and pad byte). */
	inline std::string Chunk(const char id[4], const std::string& body)
	{
		std::string out(id, 4);
		appendU32(out, std::uint32_t(body.size()));
		out += body;
		if (body.size() % 2 != 0) {
			out.push_back('\0');
		}
		return out;
	}

	inline std::string MakeWav(const WavSpec& spec, const std::string& data)
	{
		std::string format;
		const std::uint16_t blockAlign = std::uint16_t(spec.blockAlign >= 0 ? spec.blockAlign : spec.channels * spec.bits / 8);
		appendU16(format, spec.extensible ? 0xFFFE : spec.formatTag);
		appendU16(format, spec.channels);
		appendU32(format, spec.rate);
		appendU32(format, spec.rate * blockAlign);
		appendU16(format, blockAlign);
		appendU16(format, spec.bits);
		if (spec.extensible) {
			appendU16(format, 22);
			appendU16(format, spec.bits);
			appendU32(format, spec.channels == 2 ? 3 : 4);
			appendU16(format, spec.formatTag);
			static const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
			format.append(reinterpret_cast<const char*>(tail), sizeof(tail));
		}

		std::string body = "WAVE";
		body += spec.chunksBeforeFormat;
		body += Chunk("fmt ", format);
		body += spec.chunksBeforeData;
		body += "data";
		appendU32(body, std::uint32_t(spec.declaredDataSize >= 0 ? spec.declaredDataSize : std::int64_t(data.size())));
		body += data;
		if (data.size() % 2 != 0) {
			body.push_back('\0');
		}
		body += spec.chunksAfterData;

		std::string out = "RIFF";
		appendU32(out, std::uint32_t(body.size()));
		out += body;
		Testing::KeepFuzzSeed("WavFuzzer", out);
		return out;
	}

	/** A stream over its own copy of `bytes`, positioned at the start. */
	inline std::unique_ptr<Haxel::IO::Stream> OwnedMemoryFile(const std::string& bytes)
	{
		auto stream = std::make_unique<Haxel::IO::MemoryStream>(std::int64_t(bytes.size()));
		stream->Write(bytes.data(), std::int64_t(bytes.size()));
		stream->Seek(0, Haxel::IO::SeekOrigin::Begin);
		return stream;
	}

	/** A 16-bit mono sine WAV ("tone.wav") as an AudioBuffer on the registered device. */
	inline std::unique_ptr<Vorn::AudioBuffer> MakeToneBuffer(double frequency, int frames, int rate, double amplitude = 0.5)
	{
		WavSpec spec;
		spec.rate = std::uint32_t(rate);
		return std::make_unique<Vorn::AudioBuffer>(OwnedMemoryFile(MakeWav(spec, Bytes(Sine16(frequency, rate, frames, 1, amplitude)))), "tone.wav");
	}

	/** Ogg Vorbis of interleaved float samples, encoded with libvorbisenc (VBR quality 0.4). */
	inline std::string EncodeOgg(const std::vector<float>& interleaved, int channels, int rate)
	{
		std::string out;
		vorbis_info vi;
		vorbis_info_init(&vi);
		if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
			vorbis_info_clear(&vi);
			return out;
		}
		vorbis_comment vc;
		vorbis_comment_init(&vc);
		vorbis_dsp_state vd;
		vorbis_analysis_init(&vd, &vi);
		vorbis_block vb;
		vorbis_block_init(&vd, &vb);
		ogg_stream_state os;
		ogg_stream_init(&os, 0x5A2);

		auto appendPage = [&out](const ogg_page& page) {
			out.append(reinterpret_cast<const char*>(page.header), std::size_t(page.header_len));
			out.append(reinterpret_cast<const char*>(page.body), std::size_t(page.body_len));
		};

		ogg_packet header, comments, codebooks;
		vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
		ogg_stream_packetin(&os, &header);
		ogg_stream_packetin(&os, &comments);
		ogg_stream_packetin(&os, &codebooks);
		ogg_page page;
		while (ogg_stream_flush(&os, &page) != 0) {
			appendPage(page);
		}

		const std::size_t frames = interleaved.size() / std::size_t(channels);
		std::size_t position = 0;
		while (true) {
			const std::size_t n = std::min<std::size_t>(1024, frames - position);
			if (n == 0) {
				vorbis_analysis_wrote(&vd, 0);
			} else {
				float** buffer = vorbis_analysis_buffer(&vd, int(n));
				for (std::size_t i = 0; i < n; i++) {
					for (int c = 0; c < channels; c++) {
						buffer[c][i] = interleaved[(position + i) * std::size_t(channels) + std::size_t(c)];
					}
				}
				vorbis_analysis_wrote(&vd, int(n));
				position += n;
			}
			while (vorbis_analysis_blockout(&vd, &vb) == 1) {
				vorbis_analysis(&vb, nullptr);
				vorbis_bitrate_addblock(&vb);
				ogg_packet packet;
				while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
					ogg_stream_packetin(&os, &packet);
					while (ogg_stream_pageout(&os, &page) != 0) {
						appendPage(page);
					}
				}
			}
			if (n == 0) {
				break;
			}
		}
		while (ogg_stream_flush(&os, &page) != 0) {
			appendPage(page);
		}

		ogg_stream_clear(&os);
		vorbis_block_clear(&vb);
		vorbis_dsp_clear(&vd);
		vorbis_comment_clear(&vc);
		vorbis_info_clear(&vi);
		return out;
	}

	inline std::vector<float> SineFloat(double frequency, int rate, int frames, int channels, double amplitude = 0.5)
	{
		std::vector<float> samples(std::size_t(frames) * channels);
		for (int i = 0; i < frames; i++) {
			for (int c = 0; c < channels; c++) {
				samples[std::size_t(i) * channels + c] = float(amplitude * std::sin(2.0 * M_PI * frequency * i / rate));
			}
		}
		return samples;
	}

	/**
		A ProTracker module ("M.K.", 4 channels): one pattern whose first row starts sample 1 (a looped
		32-byte square wave) at period 428, and nothing else; the song lasts 64 rows at speed 6.
	*/
	inline std::string MakeMod()
	{
		auto appendU16BE = [](std::string& s, std::uint32_t v) {
			s.push_back(char((v >> 8) & 0xFF));
			s.push_back(char(v & 0xFF));
		};
		std::string out(20, '\0');
		out.replace(0, 9, "synthetic");
		for (int i = 0; i < 31; i++) {
			std::string name(22, '\0');
			out += name;
			if (i == 0) {
				appendU16BE(out, 16); // length in words
				out.push_back(0);     // finetune
				out.push_back(64);    // volume
				appendU16BE(out, 0);  // loop start
				appendU16BE(out, 16); // loop length
			} else {
				appendU16BE(out, 0);
				out.push_back(0);
				out.push_back(0);
				appendU16BE(out, 0);
				appendU16BE(out, 1);
			}
		}
		out.push_back(1);   // song length
		out.push_back(127); // restart position
		out += std::string(128, '\0');
		out += "M.K.";

		std::string pattern(64 * 4 * 4, '\0');
		const std::uint32_t period = 428;
		const std::uint32_t sample = 1;
		pattern[0] = char((sample & 0xF0) | (period >> 8));
		pattern[1] = char(period & 0xFF);
		pattern[2] = char((sample & 0x0F) << 4);
		out += pattern;

		for (int i = 0; i < 32; i++) {
			out.push_back(char(i < 16 ? 64 : -64));
		}
		return out;
	}

	inline double Rms(const float* samples, std::size_t count, std::size_t stride = 1)
	{
		double sum = 0.0;
		std::size_t n = 0;
		for (std::size_t i = 0; i < count; i += stride, n++) {
			sum += double(samples[i]) * samples[i];
		}
		return n == 0 ? 0.0 : std::sqrt(sum / double(n));
	}

	/** The frequency of a periodic signal from its rising zero crossings (one channel of `stride`). */
	inline double ZeroCrossingFrequency(const float* samples, std::size_t count, std::size_t stride, int rate)
	{
		int first = -1, last = -1, crossings = 0;
		for (std::size_t i = stride; i < count; i += stride) {
			if (samples[i - stride] < 0.0f && samples[i] >= 0.0f) {
				const int frame = int(i / stride);
				if (first < 0) {
					first = frame;
				} else {
					crossings++;
				}
				last = frame;
			}
		}
		if (crossings == 0) {
			return 0.0;
		}
		return double(crossings) * rate / double(last - first);
	}

	inline std::vector<float> ToFloat(const std::vector<std::int16_t>& samples)
	{
		std::vector<float> out(samples.size());
		for (std::size_t i = 0; i < samples.size(); i++) {
			out[i] = float(samples[i]) / 32768.0f;
		}
		return out;
	}

	/** Polls `condition` every millisecond for up to ten seconds. */
	template<class F>
	bool WaitFor(F&& condition)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!condition()) {
			if (std::chrono::steady_clock::now() > deadline) {
				return false;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return true;
	}

	/**
		An audio device without OpenAL: it has `sourceCount` sources named 1..n, keeps what is uploaded
		and queued, and lets the test decide what the "mixer" did (processed buffers, sample offsets,
		sources that finished). Every source or buffer operation counts in `calls`.
	*/
	class FakeAudioDevice : public Vorn::AudioDeviceBase
	{
	public:
		struct Source
		{
			std::uint32_t buffer = 0;
			bool playing = false;
			bool paused = false;
			bool looping = false;
			bool relative = false;
			float gain = 1.0f;
			float pitch = 1.0f;
			float lowPass = 1.0f;
			Vorn::Vector3f position;
			std::int32_t sampleOffset = 0;
			std::int32_t processed = 0;
			std::deque<std::uint32_t> queue;
			std::int32_t plays = 0;
			std::size_t maxQueued = 0;
		};

		struct Buffer
		{
			BufferFormat format = BufferFormat::Mono8;
			std::int32_t frequency = 0;
			std::string data;
			std::int32_t uploads = 0;
		};

		explicit FakeAudioDevice(std::uint32_t sourceCount = MaxSources, std::int32_t frequency = 48000) : _frequency(frequency)
		{
			for (std::uint32_t i = sourceCount; i > 0; i--) {
				_freeSources.push_back(i);
			}
		}

		bool isValid() const override { return true; }
		const char* name() const override { return "FakeAudioDevice"; }
		std::int32_t outputFrequency() const override { return _frequency; }

		std::uint32_t createBuffer(BufferUsage) override
		{
			calls++;
			const std::uint32_t id = ++_lastBuffer;
			buffers[id];
			return id;
		}
		void deleteBuffer(std::uint32_t bufferId) override
		{
			calls++;
			buffers.erase(bufferId);
			deletedBuffers.push_back(bufferId);
		}
		bool uploadBuffer(std::uint32_t bufferId, BufferFormat format, const void* data, std::int32_t bytes, std::int32_t frequency) override
		{
			calls++;
			auto it = buffers.find(bufferId);
			if (it == buffers.end() || failUploads) {
				return false;
			}
			it->second.format = format;
			it->second.frequency = frequency;
			it->second.data.assign(static_cast<const char*>(data), std::size_t(bytes));
			it->second.uploads++;
			uploadLog.push_back(it->second.data);
			return true;
		}

		void setSourceBuffer(std::uint32_t s, std::uint32_t bufferId) override
		{
			calls++;
			sources[s].buffer = bufferId;
			if (bufferId == 0) {
				sources[s].queue.clear();
				sources[s].processed = 0;
			}
		}
		void setSourceGain(std::uint32_t s, float value) override { calls++; sources[s].gain = value; }
		void setSourcePitch(std::uint32_t s, float value) override { calls++; sources[s].pitch = value; }
		void setSourceLooping(std::uint32_t s, bool value) override { calls++; sources[s].looping = value; }
		void setSourceRelative(std::uint32_t s, bool value) override { calls++; sources[s].relative = value; }
		void setSourcePosition(std::uint32_t s, const Vorn::Vector3f& value) override { calls++; sources[s].position = value; }
		void setSourceLowPass(std::uint32_t s, float value) override { calls++; sources[s].lowPass = value; }
		std::int32_t sourceSampleOffset(std::uint32_t s) const override
		{
			auto it = sources.find(s);
			return it != sources.end() ? it->second.sampleOffset : 0;
		}
		void setSourceSampleOffset(std::uint32_t s, std::int32_t offset) override { calls++; sources[s].sampleOffset = offset; }
		void playSource(std::uint32_t s) override
		{
			calls++;
			sources[s].playing = true;
			sources[s].paused = false;
			sources[s].plays++;
		}
		void pauseSource(std::uint32_t s) override
		{
			calls++;
			sources[s].playing = false;
			sources[s].paused = true;
		}
		void stopSource(std::uint32_t s) override
		{
			calls++;
			Source& source = sources[s];
			source.playing = false;
			source.paused = false;
			// As OpenAL does: stopping marks every queued buffer processed.
			source.processed = std::int32_t(source.queue.size());
		}
		bool isSourcePlaying(std::uint32_t s) const override
		{
			auto it = sources.find(s);
			return it != sources.end() && it->second.playing;
		}
		void queueSourceBuffer(std::uint32_t s, std::uint32_t bufferId) override
		{
			calls++;
			sources[s].queue.push_back(bufferId);
			sources[s].maxQueued = std::max(sources[s].maxQueued, sources[s].queue.size());
		}
		std::int32_t sourceProcessedBuffers(std::uint32_t s) const override
		{
			auto it = sources.find(s);
			return it != sources.end() ? it->second.processed : 0;
		}
		void unqueueSourceBuffers(std::uint32_t s, std::int32_t count, std::uint32_t* bufferIds) override
		{
			calls++;
			Source& source = sources[s];
			const std::int32_t n = std::min(count, 8);
			for (std::int32_t i = 0; i < n; i++) {
				if (source.processed > 0 && !source.queue.empty()) {
					bufferIds[i] = source.queue.front();
					source.queue.pop_front();
					source.processed--;
				} else {
					bufferIds[i] = 0;
				}
			}
		}
		void pauseDevice() override {}
		void resumeDevice() override {}

		/** The "mixer" finished `n` queued buffers of the source; with nothing left it stops. */
		void Consume(std::uint32_t s, std::int32_t n)
		{
			Source& source = sources[s];
			source.processed = std::min<std::int32_t>(source.processed + n, std::int32_t(source.queue.size()));
			if (source.processed == std::int32_t(source.queue.size())) {
				source.playing = false;
			}
		}

		std::map<std::uint32_t, Source> sources;
		std::map<std::uint32_t, Buffer> buffers;
		std::vector<std::uint32_t> deletedBuffers;
		std::vector<std::string> uploadLog;
		std::int32_t calls = 0;
		bool failUploads = false;
		std::int32_t firstHolds = 0;
		std::int32_t lastHolds = 0;

	protected:
		void onFirstHold() override { firstHolds++; }
		void onLastHold() override { lastHolds++; }

	private:
		std::uint32_t _lastBuffer = 0;
		std::int32_t _frequency;
	};

	/** Registers a device with the service locator for the lifetime of the object. */
	template<class TDevice>
	class RegisteredDevice
	{
	public:
		template<class... Args>
		explicit RegisteredDevice(Args&&... args)
		{
			auto device = std::make_unique<TDevice>(std::forward<Args>(args)...);
			_device = device.get();
			Vorn::ServiceLocator::Get().RegisterAudioDevice(std::move(device));
		}
		~RegisteredDevice() { Vorn::ServiceLocator::Get().UnregisterAll(); }

		TDevice& operator*() const { return *_device; }
		TDevice* operator->() const { return _device; }

	private:
		TDevice* _device;
	};

	/**
		An ALAudioDevice over an OpenAL loopback device (stereo float), registered with the service
		locator: nothing is mixed until Render() asks for it, so tests are deterministic and fast.
	*/
	class LoopbackAudio
	{
	public:
		static constexpr int Channels = 2;

		explicit LoopbackAudio(int frequency = 48000) : _frequency(frequency)
		{
			auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
			_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
			ALCdevice* alDevice = (open != nullptr ? open(nullptr) : nullptr);
			const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY, frequency, 0};
			auto device = std::make_unique<Vorn::ALAudioDevice>(alDevice, attributes);
			_device = device.get();
			Vorn::ServiceLocator::Get().RegisterAudioDevice(std::move(device));
		}
		~LoopbackAudio() { Vorn::ServiceLocator::Get().UnregisterAll(); }

		Vorn::ALAudioDevice& device() const { return *_device; }
		int frequency() const { return _frequency; }

		/** Mixes `frames` stereo frames. */
		std::vector<float> Render(int frames)
		{
			std::vector<float> out(std::size_t(frames) * Channels);
			if (_render != nullptr && _device->alcDevice() != nullptr) {
				_render(_device->alcDevice(), out.data(), frames);
			}
			return out;
		}

	private:
		int _frequency;
		LPALCRENDERSAMPLESSOFT _render;
		Vorn::ALAudioDevice* _device;
	};

	/** Makes OpenAL use its null output when the test binary is run by hand (the runner sets it too). */
	inline void UseNullOpenAlOutput()
	{
		::setenv("ALSOFT_DRIVERS", "null", 0);
	}
}
