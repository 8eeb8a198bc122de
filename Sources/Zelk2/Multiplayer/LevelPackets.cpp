#include "Zelk2/Multiplayer/LevelPackets.h"

#include "Zelk2/Multiplayer/PacketReader.h"

#include <type_traits>

namespace Zelk2::Multiplayer::LevelPackets
{
	namespace
	{
		constexpr std::uint32_t Unbounded = 0xFFFFFFFFu;

		/**
			The fields of one payload in the protocol's terms over PacketReader, read as the sender's
			stream reads a short payload: a fixed-width number cut by the end reads as 0, a variable one
			as the groups before the end, and nothing more is read after it; a text or a block longer
			than what is left, or beyond its bound, marks the payload malformed.
		*/
		class FieldSource
		{
		public:
			explicit FieldSource(Bytes payload) noexcept : _reader(payload), _malformed(false), _dropped(false) {}

			template<class T>
			T Value() noexcept
			{
				return wholeOrZero<T>([this](T& value) { return _reader.ReadValue(value); });
			}
			template<class T>
			T Variable() noexcept
			{
				T value = 0;
				if constexpr (std::is_signed_v<T>) {
					if (!_reader.ReadVariableSigned(value)) {
						drain();
					}
				} else {
					if (!_reader.ReadVariable(value)) {
						drain();
					}
				}
				return value;
			}
			float Half() noexcept
			{
				return wholeOrZero<float>([this](float& value) { return _reader.ReadHalf(value); });
			}
			template<class T>
			float Fixed512() noexcept
			{
				return wholeOrZero<float>([this](float& value) { return _reader.ReadFixed512<T>(value); });
			}
			float Centi() noexcept
			{
				return wholeOrZero<float>([this](float& value) { return _reader.ReadCenti(value); });
			}
			/** A text of at most `maxLength` bytes; a text missing entirely is empty. */
			Text ReadText(std::uint32_t maxLength) noexcept
			{
				Text text;
				if (_reader.GetRemaining() == 0) {
					return text;
				}
				if (!_reader.ReadText<std::uint32_t>(text)) {
					_malformed = true;
					drain();
					return Text();
				}
				if (text.size() > maxLength) {
					_malformed = true;
					return Text();
				}
				return text;
			}
			/** `length` bytes that must all be there. */
			Bytes Block(std::uint64_t length) noexcept
			{
				Bytes bytes;
				if (length > _reader.GetRemaining() || !_reader.ReadBytes(std::size_t(length), bytes)) {
					_malformed = true;
					drain();
					return Bytes();
				}
				return bytes;
			}
			/** A var-uint32 length of at most `maxLength` and that many bytes, which must all be there. */
			Bytes BoundedBlob(std::uint32_t maxLength) noexcept
			{
				const std::uint32_t length = Variable<std::uint32_t>();
				if (length > maxLength) {
					_malformed = true;
					return Bytes();
				}
				return Block(length);
			}
			/** A var-int64 length and that many bytes; a negative length is malformed. */
			Bytes Chunk() noexcept
			{
				const std::int64_t length = Variable<std::int64_t>();
				if (length < 0) {
					_malformed = true;
					return Bytes();
				}
				return Block(std::uint64_t(length));
			}
			/**
				A chat line: bytes that are not there are a broken packet, while an empty line or one longer
				than `maxLength` only drops the packet, without a word.
			*/
			Text ReadLine(std::uint32_t maxLength) noexcept
			{
				const Text line = ReadText(Unbounded);
				if (line.empty() || line.size() > maxLength) {
					_dropped = true;
					return Text();
				}
				return line;
			}
			/** Everything left. */
			Bytes Rest() noexcept
			{
				Bytes bytes;
				static_cast<void>(_reader.ReadBytes(_reader.GetRemaining(), bytes));
				return bytes;
			}
			/**
				A count of list entries of at least `minEntrySize` bytes each: above `bound`, or more than the
				bytes left could hold, is malformed, before anything is allocated for them.
			*/
			std::uint32_t Count(std::uint32_t bound, std::size_t minEntrySize) noexcept
			{
				const std::uint32_t count = Variable<std::uint32_t>();
				if (count > bound || count > _reader.GetRemaining() / minEntrySize) {
					_malformed = true;
					drain();
					return 0;
				}
				return count;
			}
			bool IsMalformed() const noexcept
			{
				return _malformed;
			}
			PacketReadResult Result() const noexcept
			{
				return (_malformed ? PacketReadResult::Malformed : (_dropped ? PacketReadResult::Dropped : PacketReadResult::Read));
			}

		private:
			/** What `read` gives; 0 when the field is cut by the end, after which nothing more is read. */
			template<class T, class Read>
			T wholeOrZero(Read read) noexcept
			{
				T value{};
				if (!read(value)) {
					value = T{};
					drain();
				}
				return value;
			}
			void drain() noexcept
			{
				Bytes ignored;
				static_cast<void>(_reader.ReadBytes(_reader.GetRemaining(), ignored));
			}

			PacketReader _reader;
			bool _malformed;
			bool _dropped;
		};
	}

	// The readers, one per record, from the layouts' data file.
#include "Zelk2/Multiplayer/LevelPacketReaders.inc"
}
