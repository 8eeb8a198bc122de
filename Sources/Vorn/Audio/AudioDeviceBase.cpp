/*
 * Shares a fixed set of sources among players and runs the thread that decodes stream blocks.
 * nextAvailableSource() moves a source out of the free pool and lists its player, and freeSource()
 * undoes both. updatePlayers() lets the players notice finished sounds and then looks for a device
 * that has stopped mixing. Stream requests pass through a queue to a thread started by the first
 * request. The mutex guards the queue, the current request and the thread flags, but not the
 * source pool or the player list.
 */
#include "Vorn/Audio/AudioDeviceBase.h"
#include "Vorn/Audio/IAudioPlayer.h"

#include "Shared/Base/Log.h"

#include <algorithm>

namespace Vorn
{
	AudioDeviceBase::AudioDeviceBase()
		: _gain(1.0f), _stallWatchSum(0), _stallCountdown(0), _holdCount(0), _unreportedAttempts(0), _threadStarted(false), _quit(false)
	{
		pthread_mutex_init(&_mutex, nullptr);
		pthread_cond_init(&_workCondition, nullptr);
		pthread_cond_init(&_doneCondition, nullptr);
	}

	AudioDeviceBase::~AudioDeviceBase()
	{
		// The thread must be joined first, as it uses the mutex and conditions destroyed below.
		stopDecodingThread();

		// Players that still hold a source of this device forget it, so that they never address a
		// source of a device registered later under the same name.
		for (IAudioPlayer* p : _players) {
			// The fields are set directly because a player's stop() would go to whatever device
			// the ServiceLocator then holds.
			p->_source = UnavailableSource;
			p->_state = IAudioPlayer::PlayerState::Stopped;
		}
		_players.clear();

		_currentRequest = nullptr;
		_decodeQueue.clear();
		pthread_cond_destroy(&_doneCondition);
		pthread_cond_destroy(&_workCondition);
		pthread_mutex_destroy(&_mutex);
	}

	const IAudioPlayer* AudioDeviceBase::player(std::uint32_t index) const
	{
		return index < _players.size() ? _players[index] : nullptr;
	}

	IAudioPlayer* AudioDeviceBase::player(std::uint32_t index)
	{
		return index < _players.size() ? _players[index] : nullptr;
	}

	void AudioDeviceBase::stopPlayers()
	{
		// A stopping player removes itself from the list; walking backwards visits each once.
		for (std::size_t i = _players.size(); i > 0; i--) {
			// One stop may remove more than one player, so the index is checked against the
			// current size again.
			if (i - 1 < _players.size()) {
				_players[i - 1]->stop();
			}
		}
		_players.clear();
	}

	void AudioDeviceBase::pausePlayers()
	{
		for (std::size_t i = 0; i < _players.size(); i++) {
			_players[i]->pause();
		}
	}

	void AudioDeviceBase::stopPlayers(PlayerType playerType)
	{
		const ObjectType type = (playerType == PlayerType::Stream ? ObjectType::AudioStreamPlayer : ObjectType::AudioBufferPlayer);
		for (std::size_t i = _players.size(); i > 0; i--) {
			if (i - 1 < _players.size() && _players[i - 1]->GetObjectType() == type) {
				_players[i - 1]->stop();
			}
		}
	}

	void AudioDeviceBase::pausePlayers(PlayerType playerType)
	{
		const ObjectType type = (playerType == PlayerType::Stream ? ObjectType::AudioStreamPlayer : ObjectType::AudioBufferPlayer);
		for (std::size_t i = 0; i < _players.size(); i++) {
			if (_players[i]->GetObjectType() == type) {
				_players[i]->pause();
			}
		}
	}

	void AudioDeviceBase::haltPlayers()
	{
		pausePlayers();
	}

	void AudioDeviceBase::resumePlayers()
	{
		// Each listed player that is paused resumes, whoever paused it; for a buffer player that
		// is already playing, play() does nothing.
		for (std::size_t i = 0; i < _players.size(); i++) {
			_players[i]->play();
		}
	}

	std::uint32_t AudioDeviceBase::nextAvailableSource(IAudioPlayer* player)
	{
		if (!_freeSources.empty()) {
			// The source freed last is handed out first. The player is listed before it has stored
			// the returned source, so the caller must do that at once.
			const std::uint32_t source = _freeSources.back();
			_freeSources.pop_back();
			_players.push_back(player);
			return source;
		}
		if (_players.empty()) {
			// No sources exist at all (no device, or none could be made): nothing to report.
			return UnavailableSource;
		}
		reportNoAvailableSources();
		return UnavailableSource;
	}

	void AudioDeviceBase::reportNoAvailableSources()
	{
		_unreportedAttempts++;
		// Zero ticks mean that nothing has been reported yet, so the first failure is logged
		// immediately.
		if (_lastReportTime.Ticks() != 0 && TimeStamp::SecondsSince(_lastReportTime) < NoSourceReportInterval) {
			return;
		}
		_lastReportTime = TimeStamp::Now();

		std::uint32_t looping = 0;
		std::uint32_t streamed = 0;
		for (const IAudioPlayer* p : _players) {
			// A looping stream counts as streamed only.
			if (p->GetObjectType() == ObjectType::AudioStreamPlayer) {
				streamed++;
			} else if (p->isLooping()) {
				looping++;
			}
		}
		// The count includes the present attempt. If nine failures were kept quiet after a report,
		// the next one logged makes ten and mentions nine further attempts.
		const std::int32_t attempts = _unreportedAttempts;
		_unreportedAttempts = 0;
		if (attempts == 1) {
			LOGW("No more available audio sources for playing - all {} are in use ({} looping, {} streamed)", _players.size(), looping, streamed);
		} else {
			LOGW("No more available audio sources for playing - all {} are in use ({} looping, {} streamed), {} further attempts were not reported",
				_players.size(), looping, streamed, attempts - 1);
		}
	}

	void AudioDeviceBase::freeSource(IAudioPlayer* player)
	{
		if (player == nullptr || player->_source == UnavailableSource) {
			return;
		}
		// Only a source handed out by this device goes back to its pool; a player that is not in the
		// list just forgets its source, so that a name can never be in the pool twice.
		auto it = std::find(_players.begin(), _players.end(), player);
		if (it != _players.end()) {
			_freeSources.push_back(player->_source);
			_players.erase(it);
		}
		player->_source = UnavailableSource;
	}

	void AudioDeviceBase::updatePlayers()
	{
		// A player may remove itself from the list while updating.
		for (std::size_t i = _players.size(); i > 0; i--) {
			if (i - 1 < _players.size()) {
				_players[i - 1]->updateState();
			}
		}
		// Runs after the updates, so that sources given back in this pass already count as free.
		checkForStalledSources();
	}

	// Watches for a device that no longer mixes, but only while the pool is empty. A full check
	// adds up the sample offsets of the playing sources; if the sum stays the same for
	// StallTimeout seconds, every player is stopped.
	void AudioDeviceBase::checkForStalledSources()
	{
		if (!_freeSources.empty()) {
			_stallWatchTime = TimeStamp();
			_stallCountdown = 0;
			return;
		}
		if (_stallCountdown > 0) {
			_stallCountdown--;
			return;
		}
		// The next 15 calls only count down, so a full check happens on every 16th call while the
		// pool stays empty.
		_stallCountdown = 15;

		std::int32_t playing = 0;
		std::int32_t advanced = 0;
		std::int64_t sum = 0;
		for (const IAudioPlayer* p : _players) {
			if (p->state() != IAudioPlayer::PlayerState::Playing) {
				continue;
			}
			playing++;
			const std::int32_t offset = p->sampleOffset();
			if (offset != 0) {
				advanced++;
				sum += offset;
			}
		}
		// With all offsets at zero there is no progress to compare, so the watch starts over.
		if (playing == 0 || advanced == 0) {
			_stallWatchTime = TimeStamp();
			return;
		}
		// A changed sum restarts the timer. Offsets of 1000 and 5000 give 6000; if the next check
		// finds 6800 the time starts again, and if it finds 6000 the time keeps running.
		if (_stallWatchTime.Ticks() == 0 || sum != _stallWatchSum) {
			_stallWatchTime = TimeStamp::Now();
			_stallWatchSum = sum;
			return;
		}
		if (TimeStamp::SecondsSince(_stallWatchTime) < StallTimeout) {
			return;
		}
		LOGW("No audio source has advanced in {} seconds while all {} are in use, the device seems to have stopped mixing - releasing them",
			StallTimeout, _players.size());
		stopPlayers();
		_stallWatchTime = TimeStamp();
	}

	void AudioDeviceBase::updateListener(const Vector3f& position, const Vector3f& velocity)
	{
		(void)velocity;
		_listenerPosition = position;
	}

	void AudioDeviceBase::beginHold()
	{
		// Holds nest: after two beginHold() calls, onFirstHold() has run once, and onLastHold()
		// runs only at the second endHold().
		_holdCount++;
		if (_holdCount == 1) {
			onFirstHold();
		}
	}

	void AudioDeviceBase::endHold()
	{
		// A surplus endHold() is ignored, so the count never drops below zero.
		if (_holdCount < 1) {
			return;
		}
		_holdCount--;
		if (_holdCount == 0) {
			onLastHold();
		}
	}

	bool AudioDeviceBase::enqueueForDecoding(std::shared_ptr<AudioStreamDecodeRequest>& request)
	{
		pthread_mutex_lock(&_mutex);
		if (!_threadStarted) {
			if (!_decodingThread.Run(DecodingThreadFunction, this)) {
				// Nothing would ever decode the request: the stream decodes it itself instead, and
				// the next request tries to start the thread again.
				pthread_mutex_unlock(&_mutex);
				return false;
			}
			_threadStarted = true;
		}
		// The request must already be marked Queued here, because the thread may decode it and
		// store Ready before this function returns.
		_decodeQueue.push_back(request);
		pthread_mutex_unlock(&_mutex);
		pthread_cond_signal(&_workCondition);
		return true;
	}

	// When this returns, the request is neither queued nor being decoded, so the stream may touch
	// its block again. A request found nowhere is left as it is.
	void AudioDeviceBase::cancelDecoding(std::shared_ptr<AudioStreamDecodeRequest>& request)
	{
		if (request == nullptr) {
			return;
		}
		pthread_mutex_lock(&_mutex);
		auto it = std::find(_decodeQueue.begin(), _decodeQueue.end(), request);
		if (it != _decodeQueue.end()) {
			_decodeQueue.erase(it);
			request->state.store(AudioStreamDecodeRequest::Idle, std::memory_order_release);
			pthread_mutex_unlock(&_mutex);
			return;
		}
		// Decoding cannot be interrupted, so this blocks until the loop lets go of the request.
		// Its state is then Ready, not Idle as for one taken from the queue.
		while (_currentRequest == request) {
			pthread_cond_wait(&_doneCondition, &_mutex);
		}
		pthread_mutex_unlock(&_mutex);
	}

	void AudioDeviceBase::stopDecodingThread()
	{
		pthread_mutex_lock(&_mutex);
		if (_quit) {
			pthread_mutex_unlock(&_mutex);
			return;
		}
		_quit = true;
		// Requests still waiting go back to Idle, so that no stream waits for a block that will
		// not be decoded.
		for (auto& request : _decodeQueue) {
			request->state.store(AudioStreamDecodeRequest::Idle, std::memory_order_release);
		}
		_decodeQueue.clear();
		const bool started = _threadStarted;
		pthread_mutex_unlock(&_mutex);
		// The join happens without the mutex, which the thread needs to wake up and see _quit. A
		// block being decoded is finished first.
		pthread_cond_broadcast(&_workCondition);
		if (started) {
			(void)_decodingThread.Join();
			pthread_mutex_lock(&_mutex);
			_threadStarted = false;
			pthread_mutex_unlock(&_mutex);
		}
	}

	void AudioDeviceBase::DecodingThreadFunction(void* device)
	{
		static_cast<AudioDeviceBase*>(device)->decodingLoop();
	}

	void AudioDeviceBase::decodingLoop()
	{
		Thread::SetCurrentName(DecodingThreadName);
		pthread_mutex_lock(&_mutex);
		while (true) {
			if (_quit) {
				break;
			}
			if (_decodeQueue.empty()) {
				// The wait may end without work, so the loop tests _quit and the queue again.
				pthread_cond_wait(&_workCondition, &_mutex);
				continue;
			}
			// Leaving the queue and becoming current happen under one lock, so cancelDecoding()
			// always finds the request in one of the two places.
			_currentRequest = std::move(_decodeQueue.front());
			_decodeQueue.erase(_decodeQueue.begin());
			pthread_mutex_unlock(&_mutex);

			// Decoding runs unlocked, so that streams can queue or cancel other requests
			// meanwhile. Reading _currentRequest here is fine because only this thread changes it
			// while running.
			_currentRequest->decode();
			// The release store makes the decoded bytes visible to a thread that reads Ready with
			// acquire ordering.
			_currentRequest->state.store(AudioStreamDecodeRequest::Ready, std::memory_order_release);

			pthread_mutex_lock(&_mutex);
			// If the stream has already gone, this drops the last reference and destroys the
			// request on this thread.
			_currentRequest = nullptr;
			pthread_cond_broadcast(&_doneCondition);
		}
		pthread_mutex_unlock(&_mutex);
	}
}
