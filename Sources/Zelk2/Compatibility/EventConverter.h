#pragma once

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/Function.h"
#include "Shared/Containers/Pair.h"
#include "Vorn/Base/HashMap.h"
#include "Zelk2/EventType.h"

#include <cstdint>

namespace Zelk2::Compatibility
{
	class ZT2Level;

	/** A legacy event number; only its low 8 bits take part. */
	using ZT2Event = std::uint8_t;

	/** The kind of one bit field of a legacy parameter word. */
	enum class ZT2Param : std::int32_t
	{
		/** One bit, stored as one byte 0 or 1, whatever width is given. */
		Bool = 1,
		UInt = 2,
		/** Two's complement of the given width. */
		Int = 3,
	};

	/** One game event: its type and its parameter block, as the level file stores them. */
	struct ConvertedEvent
	{
		EventType Type = EventType::Empty;
		std::uint8_t Params[EventParameterSize] = {};
	};

	/**
		Turns a legacy event (an 8-bit number with a packed parameter word) into the game's event
		type with its 16 parameter bytes. A fixed registry of one conversion function per known
		legacy number, built by the constructor; numbers without one convert to an empty event.
		Some functions read the level being converted and add to its lists of level-text numbers
		and boss music names.

		One converter serves one conversion run; it does not change after construction, and it is
		used by one thread at a time.
	*/
	class EventConverter
	{
	public:
		using ConversionFunction = Haxel::Containers::Function<ConvertedEvent(ZT2Level&, std::uint32_t)>;
		/** A field list: (ZT2Param kind, bit width) pairs, taken from the word's lowest bits up. */
		using FieldList = Haxel::Containers::ArrayView<const Haxel::Containers::Pair<std::int32_t, std::int32_t>>;

		/** Registers the conversion of every known legacy event. */
		EventConverter();

		/** Registers `converter` for `type`, replacing (with a warning) one registered before. */
		void Add(ZT2Event type, ConversionFunction&& converter);

		/** The game's event for a legacy event with its parameter word; an empty event for unknown numbers. Never fails. */
		ConvertedEvent TryConvert(ZT2Level& level, ZT2Event type, std::uint32_t param);

		/**
			Decodes `paramWord` by `params` into the 16 bytes at `out`: each field is written as one
			byte, or as a little-endian uint16 when wider than 8 bits (a Bool is always one byte and
			one bit); fields of width 0 are skipped. The bytes that no field reaches are 0. An unknown
			kind stops decoding with an assertion message; so does a list that would write past the 16
			bytes.
		*/
		static void ConvertParamInt(std::uint32_t paramWord, const FieldList& params, std::uint8_t* out);

	private:
		Vorn::HashMap<ZT2Event, ConversionFunction> _converters;
	};
}
