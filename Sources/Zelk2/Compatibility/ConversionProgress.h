#pragma once

#include "Shared/Containers/Function.h"

#include <algorithm>

namespace Zelk2::Compatibility
{
	/**
		Where a conversion step reports how far it got: an optional callback that receives values
		from Start to Start + Length, called on the converting thread. Each step reports fractions 0
		to 1 of its own range; a step hands a part of its range to a sub-step with Range(). Copies
		share the callback, which must outlive them.
	*/
	class ConversionProgress
	{
	public:
		using Callback = Haxel::Containers::Function<void(float)>;

		ConversionProgress() noexcept
			: _callback(nullptr), _start(0.0f), _length(0.0f)
		{
		}

		/** `callback` may be null (nothing is reported); it is borrowed, not owned. */
		ConversionProgress(const Callback* callback, float start, float length) noexcept
			: _callback(callback != nullptr && *callback ? callback : nullptr), _start(start), _length(length)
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
			range._start = start;
			range._length = length;
			return range;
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
		float _start;
		float _length;
	};
}
