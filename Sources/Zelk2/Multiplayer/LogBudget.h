#pragma once

#include "Shared/Base/SpinLock.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TimeStamp.h"

#include <cstdint>

namespace Zelk2::Multiplayer
{
	/**
		How many lines a stream of log lines that outside peers can cause may write: a burst, then a
		steady rate (a token bucket), so that peers connecting, failing and leaving as fast as they can
		never grow the log without end.

		Ordinary lines beyond the budget are held back and counted. A line that records a refusal, a
		kick or a ban is never lost: beyond the budget it is folded into the count of its kind, and one
		line with that count follows within FoldSeconds. Flush() writes what is due; the network thread
		calls it at every pass of its loop, so the counts come whether or not another line follows.
		Any thread.
	*/
	class LogBudget
	{
	public:
		/** How long folded records of one kind gather before their count is written. */
		static constexpr float FoldSeconds = 1.0f;
		/** Kinds kept apart; records of further kinds are folded into the last one. */
		static constexpr std::size_t MaxFoldedKinds = 32;

		LogBudget(std::uint32_t burst, float linesPerSecond) noexcept;

		/** Whether one more ordinary line may be written now; false counts it as held back. */
		[[nodiscard]] bool TryTake();
		/**
			Whether a line that records a refusal, a kick or a ban may be written now, in full; false
			folds it into the count of `kind`, the line's text without what differs from peer to peer
			("Peer kicked: Invalid password"), which a later line of its own writes.
		*/
		[[nodiscard]] bool TakeRecord(Haxel::Containers::StringView kind);
		/**
			Writes the counts of the kinds whose records have been folded for FoldSeconds, and the count of
			ordinary lines held back once the budget has room for a line again.
		*/
		void Flush();
		/** Writes every count now, whatever the time: for the end of what the budget serves. */
		void FlushAll();

	private:
		/** Folded records of one kind, since the first of them. */
		struct FoldedKind
		{
			Haxel::Containers::String Kind;
			std::uint64_t Count = 0;
			Vorn::TimeStamp Since;
		};

		/** Adds what the time since the last refill gives, up to the burst. Under `_lock`. */
		void Refill(Vorn::TimeStamp now);
		/** Takes the due counts out (all with `everything`) into `due`, and the held-back count. Under `_lock`. */
		std::uint64_t TakeDue(Vorn::TimeStamp now, bool everything, Haxel::Containers::SmallVector<FoldedKind, 4>& due);
		/** Writes what TakeDue() took out; outside `_lock`. */
		static void WriteDue(std::uint64_t heldBack, const Haxel::Containers::SmallVector<FoldedKind, 4>& due);

		Vorn::SpinLock _lock;
		std::uint32_t _burst;
		float _linesPerSecond;
		float _available;
		Vorn::TimeStamp _lastRefill;
		std::uint64_t _heldBack;
		Haxel::Containers::SmallVector<FoldedKind, 0> _folded;
	};
}
