/*
 * Rations log lines with one token bucket that ordinary lines and records share. Both refill it
 * from the elapsed time and spend one token per line; without a token, a line goes into a count
 * instead. The flushes take the counts out under the lock and write them after releasing it, so
 * logging does not keep other threads spinning.
 */
#include "Zelk2/Multiplayer/LogBudget.h"

#include "Shared/Base/Log.h"

using Haxel::Containers::SmallVector;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** The kind under which the records of the kinds beyond MaxFoldedKinds are counted. */
		constexpr StringView SharedKind = "Further refusals, kicks and bans of peers";
	}

	LogBudget::LogBudget(std::uint32_t burst, float linesPerSecond) noexcept
		: _burst(burst), _linesPerSecond(linesPerSecond), _available(float(burst)), _lastRefill(Vorn::TimeStamp::Now()), _heldBack(0)
	{
	}

	void LogBudget::Refill(Vorn::TimeStamp now)
	{
		// TakeRecord() and Flush() read the clock before they lock, so `now` can be older than
		// another thread's refill; it then adds nothing.
		if (now > _lastRefill) {
			const float refill = (now - _lastRefill).Seconds() * _linesPerSecond;
			// With a burst of 10 and 2 lines per second, 9.5 available becomes 11.5 after one
			// second and is cut to 10.
			_available = (_available + refill < float(_burst) ? _available + refill : float(_burst));
			_lastRefill = now;
		}
	}

	bool LogBudget::TryTake()
	{
		Vorn::SpinLock::Guard guard(_lock);
		Refill(Vorn::TimeStamp::Now());
		if (_available < 1.0f) {
			_heldBack++;
			return false;
		}
		_available -= 1.0f;
		return true;
	}

	bool LogBudget::TakeRecord(StringView kind)
	{
		const Vorn::TimeStamp now = Vorn::TimeStamp::Now();
		Vorn::SpinLock::Guard guard(_lock);
		Refill(now);
		FoldedKind* folded = nullptr;
		for (FoldedKind& entry : _folded) {
			if (StringView(entry.Kind) == kind) {
				folded = &entry;
				break;
			}
		}
		// While records of this kind are being folded, the next ones join them, so that their count
		// stays one line however the budget refills meanwhile.
		if (_available >= 1.0f && (folded == nullptr || folded->Count == 0)) {
			_available -= 1.0f;
			return true;
		}
		if (folded == nullptr) {
			// Kinds beyond those kept apart share one line, so that the table stays small whatever peers do.
			if (_folded.size() + 1 < MaxFoldedKinds) {
				// The first 31 kinds get their own entries and the 32nd entry is the shared one;
				// entries are never removed, so it stays last.
				folded = &_folded.emplace_back();
				folded->Kind = kind;
			} else if (_folded.size() + 1 == MaxFoldedKinds) {
				folded = &_folded.emplace_back();
				folded->Kind = SharedKind;
			} else {
				folded = &_folded.back();
			}
		}
		if (folded->Count == 0) {
			// Only the first record of a fold sets the time, so a steady stream cannot postpone
			// its count.
			folded->Since = now;
		}
		folded->Count++;
		return false;
	}

	std::uint64_t LogBudget::TakeDue(Vorn::TimeStamp now, bool everything, SmallVector<FoldedKind, 4>& due)
	{
		for (FoldedKind& entry : _folded) {
			if (entry.Count > 0 && (everything || (now > entry.Since && (now - entry.Since).Seconds() >= FoldSeconds))) {
				FoldedKind& taken = due.emplace_back();
				taken.Kind = entry.Kind;
				taken.Count = entry.Count;
				// The entry stays with a count of 0, so the next record of this kind may be
				// written in full again.
				entry.Count = 0;
			}
		}
		std::uint64_t heldBack = 0;
		if (_heldBack > 0 && (everything || _available >= 1.0f)) {
			// The held-back line costs a token like an ordinary one, except when everything is
			// flushed.
			if (!everything) {
				_available -= 1.0f;
			}
			heldBack = _heldBack;
			_heldBack = 0;
		}
		return heldBack;
	}

	void LogBudget::WriteDue(std::uint64_t heldBack, const SmallVector<FoldedKind, 4>& due)
	{
		for (const FoldedKind& entry : due) {
			LOGI("{} (and {} more)", entry.Kind, entry.Count);
		}
		if (heldBack > 0) {
			LOGW("{} lines about peers were not logged: they came faster than the log takes them", heldBack);
		}
	}

	void LogBudget::Flush()
	{
		const Vorn::TimeStamp now = Vorn::TimeStamp::Now();
		SmallVector<FoldedKind, 4> due;
		std::uint64_t heldBack;
		{
			Vorn::SpinLock::Guard guard(_lock);
			Refill(now);
			heldBack = TakeDue(now, false, due);
		}
		WriteDue(heldBack, due);
	}

	void LogBudget::FlushAll()
	{
		SmallVector<FoldedKind, 4> due;
		std::uint64_t heldBack;
		{
			Vorn::SpinLock::Guard guard(_lock);
			heldBack = TakeDue(Vorn::TimeStamp::Now(), true, due);
		}
		WriteDue(heldBack, due);
	}
}
