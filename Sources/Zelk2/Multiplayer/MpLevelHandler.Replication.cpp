// A client follows the server's replicated actors: the per-frame actor update moves, animates and
// lights their mirrors. The network thread inflates each update, drops stale ones, asks for a full
// one when some were lost and walks the records once to find where a malformed one ends; the main
// thread applies the records at the start of its next frame through InvokeAsync, which keeps them in
// order with the mirror creations and removals posted the same way. The mirrors are drawn there, so
// only the main thread ever changes them.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/LightEmitter.h"
#include "Zelk2/Actors/Multiplayer/RemoteActor.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketTypes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

using Haxel::Containers::ArrayView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		// Record flags; bits 2 to 6 are the mirror's state flags.
		constexpr std::uint8_t PositionFollows = 0x01;
		constexpr std::uint8_t AppearanceFollows = 0x02;
		constexpr std::uint8_t LightsFollow = 0x80;
		/** The lowest bit of the record count: the update is full. */
		constexpr std::uint32_t FullUpdateBit = 1;
		/** A position farther than this from the newest one is jumped to, not slid to (512 pixels, squared). */
		constexpr float MostInterpolatedDistanceSquared = 512.0f * 512.0f;
		/** The level clock moves this part of the way to the server's each update. */
		constexpr float ClockCorrection = 0.05f;
		/** Frames a millisecond of round trip leads the server's clock by: 60 frames a second, twice the trip. */
		constexpr float LeadFramesPerRoundTripMs = 60.0f * 0.002f;
		/** An applied update's buffer is kept for the next one unless it grew past this. */
		constexpr std::size_t MostKeptBodySize = std::size_t(256) << 10;
		/** Buffers kept for the updates still to come: a few frames' worth is queued at most. */
		constexpr std::size_t MostSpareUpdates = 8;

		/**
			Reads the inflated update; a value cut by its end reads as 0, and so does every one after it, as
			the sender's stream reads past its end. Every record of every update passes here twice (checked,
			then applied): the common one-byte numbers take no loop.
		*/
		class BodyCursor
		{
		public:
			explicit BodyCursor(ArrayView<const std::uint8_t> body) noexcept : _begin(body.data()), _at(body.data()), _end(body.data() + body.size()) {}

			bool AtEnd() const noexcept
			{
				return _at == _end;
			}
			std::size_t GetPosition() const noexcept
			{
				return std::size_t(_at - _begin);
			}
			template<class T>
			T Value() noexcept
			{
				T value{};
				if (std::size_t(_end - _at) >= sizeof(T)) [[likely]] {
					std::memcpy(&value, _at, sizeof(T));
					_at += sizeof(T);
				} else {
					_at = _end;
				}
				return value;
			}
			void Skip(std::size_t size) noexcept
			{
				_at = (std::size_t(_end - _at) >= size ? _at + size : _end);
			}
			/** 7 bits a byte, low groups first; groups beyond the width are read and dropped. */
			template<class T>
			T Variable() noexcept
			{
				static_assert(std::is_unsigned_v<T>);
				if (_at != _end && *_at < 0x80) [[likely]] {
					return T(*_at++);
				}
				T value = 0;
				std::uint32_t shift = 0;
				while (_at != _end) {
					const std::uint8_t byte = *_at++;
					if (shift < sizeof(T) * 8) {
						value |= T(byte & 0x7F) << shift;
						shift += 7;
					}
					if ((byte & 0x80) == 0) {
						return value;
					}
				}
				// Cut by the end: nothing more follows.
				return 0;
			}

		private:
			const std::uint8_t* _begin;
			const std::uint8_t* _at;
			const std::uint8_t* _end;
		};

		/** One record of an update, as read. */
		struct ActorRecord
		{
			std::uint32_t ActorId = 0;
			std::uint8_t Flags = 0;
			std::int32_t X = 0;
			std::int32_t Y = 0;
			std::uint32_t Animation = 0;
			std::uint16_t Rotation = 0;
			std::uint16_t ScaleX = 0;
			std::uint16_t ScaleY = 0;
			std::uint8_t RendererType = 0;
			std::uint8_t LightCount = 0;
		};

		/** Steps over one record; false when its light count is above what a list may hold, as readRecord(). */
		bool skipRecord(BodyCursor& cursor)
		{
			static_cast<void>(cursor.Variable<std::uint32_t>());
			const std::uint8_t flags = cursor.Value<std::uint8_t>();
			if ((flags & PositionFollows) != 0) {
				cursor.Skip(2 * sizeof(std::int32_t));
			}
			if ((flags & AppearanceFollows) != 0) {
				static_cast<void>(cursor.Variable<std::uint32_t>());
				cursor.Skip(3 * sizeof(std::uint16_t) + 1);
			}
			if ((flags & LightsFollow) == 0) {
				return true;
			}
			const std::uint8_t count = cursor.Value<std::uint8_t>();
			if (count > MpLevelHandler::MaxReceivedLights) {
				return false;
			}
			for (std::uint8_t i = 0; i < count; i++) {
				// Position, intensity and brightness; the near radius says whether the extent follows the far one.
				cursor.Skip(2 * sizeof(std::int16_t) + 2);
				const std::uint16_t nearRadius = cursor.Value<std::uint16_t>();
				cursor.Skip((nearRadius & LightHasExtent) != 0 ? 2 * sizeof(std::uint16_t) : sizeof(std::uint16_t));
			}
			return true;
		}

		/**
			Reads one record's fields and its lights; false when its light count is above what a list may
			hold, which leaves the rest of the update unread.
		*/
		bool readRecord(BodyCursor& cursor, ActorRecord& record, Haxel::Containers::SmallVectorImpl<Actors::LightEmitter>& lights)
		{
			record.ActorId = cursor.Variable<std::uint32_t>();
			record.Flags = cursor.Value<std::uint8_t>();
			if ((record.Flags & PositionFollows) != 0) {
				record.X = cursor.Value<std::int32_t>();
				record.Y = cursor.Value<std::int32_t>();
			}
			if ((record.Flags & AppearanceFollows) != 0) {
				record.Animation = cursor.Variable<std::uint32_t>();
				record.Rotation = cursor.Value<std::uint16_t>();
				record.ScaleX = cursor.Value<std::uint16_t>();
				record.ScaleY = cursor.Value<std::uint16_t>();
				record.RendererType = cursor.Value<std::uint8_t>();
			}
			if ((record.Flags & LightsFollow) == 0) {
				return true;
			}
			record.LightCount = cursor.Value<std::uint8_t>();
			if (record.LightCount > MpLevelHandler::MaxReceivedLights) {
				return false;
			}
			lights.clear();
			for (std::uint8_t i = 0; i < record.LightCount; i++) {
				const std::int16_t x = cursor.Value<std::int16_t>();
				const std::int16_t y = cursor.Value<std::int16_t>();
				const std::uint8_t intensity = cursor.Value<std::uint8_t>();
				const std::uint8_t brightness = cursor.Value<std::uint8_t>();
				const std::uint16_t nearRadius = cursor.Value<std::uint16_t>();
				const std::uint16_t farRadius = cursor.Value<std::uint16_t>();
				const std::uint16_t extent = ((nearRadius & LightHasExtent) != 0 ? cursor.Value<std::uint16_t>() : std::uint16_t(0));
				lights.push_back(PacketHandling::LightOfRecord(x, y, intensity, brightness, nearRadius, farRadius, extent));
			}
			return true;
		}

		/** Enters a received position into the mirror's history, stamped `timeMs`. */
		void enterPosition(Actors::Multiplayer::RemoteActor& mirror, std::int64_t timeMs, Vorn::Vector2f pos)
		{
			using Mirror = Actors::Multiplayer::RemoteActor;
			Mirror::HistoryEntry& newest = mirror._history[(mirror._historyIndex - 1) & Mirror::HistoryMask];
			const float dx = pos.X - newest.Pos.X;
			const float dy = pos.Y - newest.Pos.Y;
			const bool slides = (mirror._renderer.IsVisitEnabled() || mirror._interpolateWhileInvisible);
			std::int64_t time = timeMs;
			if (!slides || dx * dx + dy * dy > MostInterpolatedDistanceSquared) {
				// Both newest entries at the new place and already past: the mirror is there at once.
				time = timeMs - Mirror::InterpolationDelayMs;
				newest = {time, pos};
			}
			mirror._history[mirror._historyIndex] = {time, pos};
			mirror._historyIndex = (mirror._historyIndex + 1) & Mirror::HistoryMask;
		}

		void applyAppearance(Actors::Multiplayer::RemoteActor& mirror, const ActorRecord& record)
		{
			const AnimState animation = AnimState(record.Animation);
			if (animation != mirror._serverAnimation) {
				mirror._serverAnimation = animation;
				static_cast<void>(mirror.SetAnimation(animation));
			}
			// Most records repeat what the mirror shows: the setters, each a call, are skipped for those.
			// The renderer folds the angle into one turn either way, as for a creation record.
			const float rotation = FromAngle16(record.Rotation);
			if (rotation != mirror._renderer.GetRotation()) {
				mirror._renderer.SetRotation(rotation);
			}
			const Vorn::Vector2f scale(HalfToFloat(record.ScaleX), HalfToFloat(record.ScaleY));
			if (scale != mirror._renderer.GetScale()) {
				mirror._renderer.SetScale(scale);
			}
			// Any other value (255: the server set none) leaves the mirror's own type.
			if (record.RendererType <= MaxRendererType && Actors::RendererType(record.RendererType) != mirror._renderer.GetRendererType()) {
				mirror._renderer.SetRendererType(Actors::RendererType(record.RendererType));
			}
			mirror.ApplyBlendingMode();
		}
	}

	std::uint32_t MpLevelHandler::GetServerRoundTripTime()
	{
		return (_networkManager != nullptr ? _networkManager->GetRoundTripTime() : 0);
	}

	bool MpLevelHandler::InflateActorUpdate(ArrayView<const std::uint8_t> data, ReceivedActorUpdate& update)
	{
		// One byte past the limit tells an update that fits from one that does not. A corrupt or cut
		// body keeps what inflated before the fault: its values read as what they read.
		using Haxel::IO::Compression::DeflateStream;
		std::size_t size = 0;
		const DeflateStream::WholeResult result = DeflateStream::InflateWhole(data, update.Body, std::size_t(MaxActorUpdateSize) + 1, size);
		if (result == DeflateStream::WholeResult::TooLarge || size > std::size_t(MaxActorUpdateSize)) {
			update.BodySize = 0;
			LOGW("[MP] ServerPacketType::UpdateAllActors - Inflates to more than {} bytes, dropped", MaxActorUpdateSize);
			return false;
		}
		update.BodySize = size;
		return true;
	}

	bool MpLevelHandler::HandleServerPacketUpdateAllActors(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		std::unique_ptr<ReceivedActorUpdate> update;
		{
			Vorn::SpinLock::Guard guard(_lock);
			if (!_spareActorUpdates.empty()) {
				update = std::move(_spareActorUpdates.back());
				_spareActorUpdates.pop_back();
			}
		}
		if (update == nullptr) {
			update = std::make_unique<ReceivedActorUpdate>();
		}
		if (!InflateActorUpdate(data, *update)) {
			keepSpare(std::move(update));
			return true;
		}
		update->TimeMs = std::int64_t(PacketHandling::NowMs());

		BodyCursor cursor(ArrayView<const std::uint8_t>(update->Body.data(), update->BodySize));
		const std::uint32_t sequence = cursor.Variable<std::uint32_t>();
		const std::uint64_t serverFrames = cursor.Variable<std::uint64_t>();
		const std::uint32_t countAndFull = cursor.Variable<std::uint32_t>();
		bool lost = false;
		if ((countAndFull & FullUpdateBit) == 0) {
			if (sequence <= _lastActorUpdateSequence) {
				keepSpare(std::move(update));
				return true;
			}
			lost = (sequence - _lastActorUpdateSequence > 1);
		}
		_lastActorUpdateSequence = sequence;
		update->TargetFrames = float(serverFrames) + float(GetServerRoundTripTime()) * LeadFramesPerRoundTripMs;
		update->RecordsOffset = cursor.GetPosition();

		// The walk ends with the data, whatever count the header gives.
		const std::uint32_t count = (countAndFull >> 1);
		std::uint32_t sound = 0;
		while (sound < count && !cursor.AtEnd()) {
			if (!skipRecord(cursor)) {
				LOGW("[MP] ServerPacketType::UpdateAllActors - Malformed packet");
				break;
			}
			sound++;
		}
		update->RecordCount = sound;
		InvokeAsync([this, update = std::move(update)]() mutable { ApplyActorUpdate(std::move(update)); });

		if (lost && _networkManager != nullptr) {
			_networkManager->SendToAll(NetworkChannel::Main, std::uint8_t(ClientPacketType::ForceResyncActors), ArrayView<const std::uint8_t>());
		}
		return true;
	}

	void MpLevelHandler::ApplyActorUpdate(std::unique_ptr<ReceivedActorUpdate>&& update)
	{
		Vorn::SpinLock::Guard guard(_lock);
		_elapsedFrames += (update->TargetFrames - _elapsedFrames) * ClockCorrection;

		const std::size_t offset = std::min(update->RecordsOffset, update->BodySize);
		BodyCursor cursor(ArrayView<const std::uint8_t>(update->Body.data() + offset, update->BodySize - offset));
		Haxel::Containers::SmallVector<Actors::LightEmitter, MaxReceivedLights> lights;
		ActorRecord record;
		for (std::uint32_t i = 0; i < update->RecordCount; i++) {
			record = ActorRecord();
			static_cast<void>(readRecord(cursor, record, lights));
			// The client's own player is no mirror: its id is not listed.
			const auto found = _remoteActors.find(record.ActorId);
			Actors::Multiplayer::RemoteActor* mirror =
				(found != _remoteActors.end() ? Actors::Multiplayer::RemoteActor::FromActor(found->second.get()) : nullptr);
			if (mirror == nullptr) {
				continue;
			}
			if ((record.Flags & PositionFollows) != 0) {
				enterPosition(*mirror, update->TimeMs, Vorn::Vector2f(FromFixed512(record.X), FromFixed512(record.Y)));
			}
			if ((record.Flags & AppearanceFollows) != 0) {
				applyAppearance(*mirror, record);
			}
			if ((record.Flags & LightsFollow) != 0) {
				mirror->_lights.clear();
				mirror->_lights.append(lights.begin(), lights.end());
			}
			// Last, so that a restart of the history starts from the position just entered.
			mirror->ApplyServerState(record.Flags);
		}

		keepSpareLocked(std::move(update));
	}

	void MpLevelHandler::keepSpare(std::unique_ptr<ReceivedActorUpdate>&& update)
	{
		Vorn::SpinLock::Guard guard(_lock);
		keepSpareLocked(std::move(update));
	}

	void MpLevelHandler::keepSpareLocked(std::unique_ptr<ReceivedActorUpdate>&& update)
	{
		// A buffer a huge update grew goes: most updates are a few kilobytes.
		if (update->Body.capacity() <= MostKeptBodySize && _spareActorUpdates.size() < MostSpareUpdates) {
			_spareActorUpdates.push_back(std::move(update));
		}
	}
}
