/*
 * Streams an audio file through a small set of device buffers that are refilled as the source
 * finishes them. enqueue() is meant to be called repeatedly: it takes back played buffers, uploads
 * decoded blocks and asks the device's decoding thread for the next one. A single request object
 * carries each block, and its state (Idle, Queued, Ready) tells who may touch it. Whatever changes
 * or rewinds the reader cancels that request first.
 */
#include "Vorn/Audio/AudioStream.h"
#include "Vorn/Audio/IAudioLoader.h"

#include "Vorn/ServiceLocator.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileStream.h"

using namespace Haxel::Containers;

namespace Vorn
{
	namespace
	{
		// Shared by all streams, so the warning about excess buffers appears once per run.
		std::atomic<bool> g_excessProcessedReported{false};

		IAudioDevice& device()
		{
			return ServiceLocator::Get().GetAudioDevice();
		}
	}

	AudioStream::AudioStream(StringView path)
		: _queued(0), _currentBuffer(0), _asynchronous(true), _format(IAudioDevice::BufferFormat::Mono16), _bytesPerSample(0),
			_numChannels(0), _frequency(0), _numSamples(0), _duration(0.0f), _looping(false)
	{
		for (std::int32_t i = 0; i < NumStreamBuffers; i++) {
			const std::uint32_t bufferId = device().createBuffer(IAudioDevice::BufferUsage::Stream);
			if (bufferId == 0) {
				LOGW("Cannot create streaming audio buffer");
			}
			// A failed buffer keeps its place as 0, so the list always has NumStreamBuffers slots;
			// the destructor skips the zeros.
			_buffers.push_back(bufferId);
		}

		_request = std::make_shared<DecodeRequest>();

		std::unique_ptr<Haxel::IO::Stream> fileHandle = std::make_unique<Haxel::IO::FileStream>(path, Haxel::IO::FileAccess::Read | Haxel::IO::FileAccess::RegularOnly, 8192);
		std::unique_ptr<IAudioLoader> loader = IAudioLoader::createLoader(std::move(fileHandle), path);
		if (!loader->hasLoaded()) {
			LOGE("Audio file \"{}\" cannot be loaded", path);
			return;
		}
		createReader(*loader);
	}

	AudioStream::~AudioStream()
	{
		IAudioDevice& audioDevice = device();
		for (std::uint32_t bufferId : _buffers) {
			if (bufferId != 0) {
				audioDevice.deleteBuffer(bufferId);
			}
		}
	}

	void AudioStream::createReader(IAudioLoader& loader)
	{
		// A reader taken before may still be decoding a block.
		device().cancelDecoding(_request);
		// Also drops a finished block of the previous reader, which would otherwise be uploaded in
		// the new format.
		_request->state.store(DecodeRequest::Idle, std::memory_order_release);

		_bytesPerSample = loader.bytesPerSample();
		_numChannels = loader.numChannels();
		switch (_numChannels) {
			case 1:
				_format = (_bytesPerSample == 2 ? IAudioDevice::BufferFormat::Mono16 : IAudioDevice::BufferFormat::Mono8);
				break;
			case 2:
				_format = (_bytesPerSample == 2 ? IAudioDevice::BufferFormat::Stereo16 : IAudioDevice::BufferFormat::Stereo8);
				break;
			default:
				LOGE("Audio stream with {} channels is not supported", _numChannels);
				_bytesPerSample = 0;
				_numChannels = 0;
				return;
		}

		_frequency = loader.frequency();
		_numSamples = loader.numSamples();
		// 88200 samples at 44100 Hz last 2 seconds; an unknown length gives -1.
		_duration = (_numSamples == -1 || _frequency <= 0 ? -1.0f : float(_numSamples) / float(_frequency));
		_reader = loader.createReader();
		_request->reader = _reader;
		if (_reader != nullptr) {
			_reader->setLooping(isLooping());
		}
	}

	// Returns false only when decoding yields nothing and no buffer is left in the queue; the
	// stream has then been stopped and rewound.
	bool AudioStream::enqueue(std::uint32_t source, bool looping)
	{
		IAudioDevice& audioDevice = device();
		unqueueProcessedBuffers(audioDevice, source);

		while (_queued < NumStreamBuffers) {
			std::uint8_t state = _request->state.load(std::memory_order_acquire);
			// The decoding thread still owns the request, so its buffer and byte count must not be
			// read yet.
			if (state == DecodeRequest::Queued) {
				break;
			}
			if (state == DecodeRequest::Idle) {
				// With something queued already, the thread decodes the next block (asked below).
				if (_queued > 0 && _asynchronous) {
					break;
				}
				_request->looping = looping;
				// Decodes on the calling thread: for the first block, so that playback can start
				// at once, and for every block while the device declines requests.
				_request->decode();
				_request->state.store(DecodeRequest::Ready, std::memory_order_release);
			}

			const std::int32_t decodedBytes = _request->decodedBytes;
			_request->state.store(DecodeRequest::Idle, std::memory_order_release);
			// No more data. Blocks already queued play on, and only when none is left does the
			// stream stop.
			if (decodedBytes <= 0) {
				const bool hasQueued = (_queued > 0);
				if (!hasQueued) {
					stop(source);
				} else if (!audioDevice.isSourcePlaying(source)) {
					audioDevice.playSource(source);
				}
				return hasQueued;
			}

			// Slots from `_queued` upwards hold the free buffers, so this is the next one to fill.
			const std::uint32_t bufferId = _buffers[std::size_t(_queued)];
			if (!audioDevice.uploadBuffer(bufferId, _format, _request->buffer.get(), decodedBytes, _frequency)) {
				break;
			}
			_currentBuffer = bufferId;
			audioDevice.queueSourceBuffer(source, bufferId);
			_queued++;
		}

		if (_request->state.load(std::memory_order_acquire) == DecodeRequest::Idle) {
			_request->looping = looping;
			_request->decodedBytes = 0;
			// Set before the request is handed over; set afterwards, it could overwrite the state
			// of a block that is already finished. If the device declines, the state returns to
			// Idle and later calls decode here.
			_request->state.store(DecodeRequest::Queued, std::memory_order_release);
			_asynchronous = audioDevice.enqueueForDecoding(_request);
			if (!_asynchronous) {
				_request->state.store(DecodeRequest::Idle, std::memory_order_release);
			}
		}

		// Starts the source the first time and again after it has run out of buffers.
		if (_queued > 0 && !audioDevice.isSourcePlaying(source)) {
			audioDevice.playSource(source);
		}
		return true;
	}

	void AudioStream::stop(std::uint32_t source)
	{
		IAudioDevice& audioDevice = device();
		// Decoding ends before the reader is rewound, as both use the same reader. Setting Idle
		// then discards a finished block from the old position.
		audioDevice.cancelDecoding(_request);
		_request->state.store(DecodeRequest::Idle, std::memory_order_release);
		audioDevice.stopSource(source);
		unqueueProcessedBuffers(audioDevice, source);
		if (_reader != nullptr) {
			_reader->rewind();
		}
		_currentBuffer = 0;
	}

	std::int32_t AudioStream::unqueueProcessedBuffers(IAudioDevice& audioDevice, std::uint32_t source)
	{
		std::int32_t n = audioDevice.sourceProcessedBuffers(source);
		// Taking back more than was queued would make `_queued` negative and write before the
		// first slot: 4 reported with 2 queued counts as 2.
		if (n > _queued) {
			if (!g_excessProcessedReported.exchange(true)) {
				LOGW("Audio backend reported {} processed buffers with {} queued, ignoring the excess", n, _queued);
			}
			n = _queued;
		}
		if (n > NumStreamBuffers) {
			n = NumStreamBuffers;
		}
		if (n < 1) {
			return 0;
		}

		std::uint32_t bufferIds[NumStreamBuffers] = {};
		audioDevice.unqueueSourceBuffers(source, n, bufferIds);
		for (std::int32_t i = 0; i < n; i++) {
			_queued--;
			if (bufferIds[i] != 0) {
				// Puts the buffer into the first slot that has just become free. With buffers 7, 8
				// and 9 queued, getting 7 back lowers `_queued` to 2 and stores 7 in slot 2, where
				// the next upload finds it.
				_buffers[std::size_t(_queued)] = bufferIds[i];
			}
		}
		return n;
	}

	void AudioStream::setLooping(bool value)
	{
		_looping.store(value, std::memory_order_relaxed);
		if (_reader != nullptr) {
			// Cancelled first so that the reader's setting does not change in the middle of a
			// block.
			device().cancelDecoding(_request);
			_reader->setLooping(value);
		}
	}
}
