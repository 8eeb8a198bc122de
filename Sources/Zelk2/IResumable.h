#pragma once

namespace Haxel::IO
{
	class Stream;
}

namespace Zelk2
{
	/** A screen whose state the root controller can write into the resume file. */
	class IResumable
	{
	public:
		/** Writes the screen's part of the resume file; false when it cannot be saved. */
		virtual bool SerializeResumableToStream(Haxel::IO::Stream& dest) = 0;

	protected:
		IResumable() = default;
		~IResumable() = default;
		IResumable(const IResumable&) = default;
		IResumable& operator=(const IResumable&) = default;
	};
}
