#pragma once

#include "Shared/Containers/Function.h"

#include <algorithm>
#include <atomic>

namespace Zelk2::Compatibility
{
	/**
		Where a conversion step reports how far it got: an optional callback that receives values
		from Start to Start + Length, called on the converting thread. Each step reports fractions 0
		to 1 of its own range; a step hands a part of its range to a sub-step with Range(). Copies
		share the callback, which must outlive them.

		It also carries the owner's stop request: a step asks IsStopRequested() between the files (and
		the larger pieces of one file) it converts and, when it is set, returns at once without its
		last report, so that a program that quits during a long conversion is not held by it.
	*/
	class ConversionProgress
	{
	public:
		using Callback = Haxel::Containers::Function<void(float)>;

		ConversionProgress() noexcept
			: _callback(nullptr), _stop(nullptr), _start(0.0f), _length(0.0f)
		{
		}

		/**
			`callback` may be null (nothing is reported); `stop`, when not null, is the flag that asks the
			conversion to end early. Both are borrowed, not owned.
		*/
		ConversionProgress(const Callback* callback, float start, float length, const std::atomic<bool>* stop = nullptr) noexcept
			: _callback(callback != nullptr && *callback ? callback : nullptr), _stop(stop), _start(start), _length(length)
		{
		}

		/** Reports Start + `fraction` x Length, with `fraction` clamped to 0..1. */
		void Report(float fraction) const
		{
			if (_callback != nullptr) {
				(*_callback)(_start + std::clamp(fraction, 0.0f, 1.0f) * _length);
			}
		}

		/** A sub-range with the same callback: absolute start and length inside this range. */
		ConversionProgress Range(float start, float length) const noexcept
		{
			ConversionProgress range;
			range._callback = _callback;
			range._stop = _stop;
			range._start = start;
			range._length = length;
			return range;
		}

		/** Whether the owner asked the conversion to end early. Any thread may raise the flag. */
		bool IsStopRequested() const noexcept
		{
			return _stop != nullptr && _stop->load(std::memory_order_relaxed);
		}

		/** Whether anything is reported at all. */
		bool HasCallback() const noexcept
		{
			return _callback != nullptr;
		}

		float GetStart() const noexcept
		{
			return _start;
		}
		float GetLength() const noexcept
		{
			return _length;
		}

	private:
		const Callback* _callback;
		const std::atomic<bool>* _stop;
		float _start;
		float _length;
	};
}
