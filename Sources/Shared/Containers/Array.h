#pragma once

// Array: an owning run of elements with a pluggable deleter, three words (data, size, deleter).
//
// Storage comes from one of three places:
// - array-new of exactly `size` elements (no deleter; released with array-delete),
// - a caller who hands it over together with a deleter taking (data, size),
// - one of the two growth allocators below, whose deleter also identifies them, so that growth can
//   extend the block in place.
//
// Growth (append, growBy, resize, reserve) first moves storage that the chosen allocator does not
// own into a block of that allocator. When an allocation fails, the allocator logs at the Assert
// level, the array keeps its storage, size and contents unchanged, and the operation reports the
// failure (a null pointer or false); nothing is ever written past the storage.

#include "Shared/Base/Log.h"
#include "Shared/Containers/ArrayView.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace Haxel::Containers
{
	/** Tag for constructors that leave elements default-initialised (uninitialised for plain types). */
	struct NoInitT
	{
		explicit constexpr NoInitT() = default;
	};
	inline constexpr NoInitT NoInit{};
}

namespace Haxel::Implementation
{
	/** Bytes of a block holding `capacity` elements behind the 8-byte header, or SIZE_MAX when that does not fit. */
	constexpr std::size_t arrayBlockBytes(std::size_t capacity, std::size_t elementSize) noexcept
	{
		return capacity > (SIZE_MAX - 8) / elementSize ? SIZE_MAX : capacity * elementSize + 8;
	}

	/**
		Capacity in elements that an allocator-owned block of `blockBytes` bytes (header included) grows to
		when `needed` elements do not fit: small blocks double, blocks from 64 bytes up grow by half.
	*/
	constexpr std::size_t arrayGrownCapacity(std::size_t blockBytes, std::size_t elementSize, std::size_t needed) noexcept
	{
		std::size_t grownBytes;
		if (blockBytes < 16) {
			grownBytes = 8;
		} else if (blockBytes < 64) {
			grownBytes = 2 * blockBytes - 8;
		} else {
			grownBytes = blockBytes + blockBytes / 2 - 8;
		}
		std::size_t grown = grownBytes / elementSize;
		return grown > needed ? grown : needed;
	}

	inline std::size_t arrayReadHeader(const void* data) noexcept
	{
		std::size_t value;
		std::memcpy(&value, static_cast<const char*>(data) - 8, sizeof(value));
		return value;
	}

	inline void arrayWriteHeader(void* block, std::size_t value) noexcept
	{
		std::memcpy(block, &value, sizeof(value));
	}

	/** `value` itself; no instruction is emitted, but the optimiser no longer knows what it holds. */
	template<class T>
	inline T arrayOpaque(T value) noexcept
	{
		asm("" : "+r"(value));
		return value;
	}
}

namespace Haxel::Containers
{
	/**
		Growth allocator for trivially copyable elements: a malloc'ed block with an 8-byte header holding
		the block's total size in bytes (header included), extended with realloc.
	*/
	template<class T>
	struct ArrayMallocAllocator
	{
		static_assert(std::is_trivially_copyable_v<T>, "ArrayMallocAllocator moves elements as bytes; use ArrayObjectAllocator");
		static_assert(alignof(T) <= 8, "Array blocks keep elements 8 bytes past a malloc'ed address");

		using Type = T;

		/** A block for `capacity` elements; null (after logging) when malloc fails. */
		[[nodiscard]] static T* allocate(std::size_t capacity) noexcept
		{
			std::size_t bytes = ::Haxel::Implementation::arrayBlockBytes(capacity, sizeof(T));
			void* block = (bytes != SIZE_MAX ? std::malloc(bytes) : nullptr);
			HX_ASSERT(block != nullptr, nullptr, "Cannot allocate {} bytes", bytes);
			::Haxel::Implementation::arrayWriteHeader(block, bytes);
			return reinterpret_cast<T*>(static_cast<char*>(block) + 8);
		}

		/**
			Extends or shrinks the block of `data` to `capacity` elements, keeping the first `size`.
			On failure logs, leaves `data` and its block untouched and returns false.
		*/
		[[nodiscard]] static bool reallocate(T*& data, std::size_t size, std::size_t capacity) noexcept
		{
			static_cast<void>(size);
			std::size_t bytes = ::Haxel::Implementation::arrayBlockBytes(capacity, sizeof(T));
			void* block = (bytes != SIZE_MAX ? std::realloc(reinterpret_cast<char*>(data) - 8, bytes) : nullptr);
			HX_ASSERT(block != nullptr, false, "Cannot reallocate {} bytes", bytes);
			::Haxel::Implementation::arrayWriteHeader(block, bytes);
			data = reinterpret_cast<T*>(static_cast<char*>(block) + 8);
			return true;
		}

		/** The deleter installed into arrays grown by this allocator; the size is not needed. */
		static void deleter(T* data, std::size_t size) noexcept
		{
			static_cast<void>(size);
			if (data != nullptr) {
				std::free(reinterpret_cast<char*>(data) - 8);
			}
		}

		/** Capacity in elements of a block of this allocator. */
		static std::size_t capacity(const T* data) noexcept
		{
			return (::Haxel::Implementation::arrayReadHeader(data) - 8) / sizeof(T);
		}

		/**
			capacity(data) > size, as one comparison with the header (whose bytes past the header are a
			whole number of elements). Compares with `size` itself rather than with size + 1, so that in a
			loop of appends the size is the only counter.
		*/
		static bool hasRoomAfter(const T* data, std::size_t size) noexcept
		{
			return ::Haxel::Implementation::arrayReadHeader(data) > size * sizeof(T) + 8;
		}

		/** capacity(data) - size >= count for a block holding `size` elements; nothing can overflow. */
		static bool hasRoomFor(const T* data, std::size_t size, std::size_t count) noexcept
		{
			return capacity(data) - size >= count;
		}

		/** The capacity a block of this allocator grows to when it must hold `needed` elements. */
		static std::size_t grownCapacity(const T* data, std::size_t needed) noexcept
		{
			return ::Haxel::Implementation::arrayGrownCapacity(::Haxel::Implementation::arrayReadHeader(data), sizeof(T), needed);
		}

		/** Capacity of the first block for `needed` elements: at least 8 bytes of room. */
		static std::size_t firstCapacity(std::size_t needed) noexcept
		{
			constexpr std::size_t minimum = (8 + sizeof(T) - 1) / sizeof(T);
			return needed > minimum ? needed : minimum;
		}
	};

	/**
		Growth allocator for any element type: an array-new'ed byte block with an 8-byte header holding
		the capacity in elements; growth move-constructs every element into a new block.
	*/
	template<class T>
	struct ArrayObjectAllocator
	{
		static_assert(alignof(T) <= 8, "Array blocks keep elements 8 bytes past an array-new'ed address");

		using Type = T;

		/** A block for `capacity` elements; null (after logging) when array-new fails. */
		[[nodiscard]] static T* allocate(std::size_t capacity) noexcept
		{
			std::size_t bytes = ::Haxel::Implementation::arrayBlockBytes(capacity, sizeof(T));
			char* block = (bytes != SIZE_MAX ? new (std::nothrow) char[bytes] : nullptr);
			HX_ASSERT(block != nullptr, nullptr, "Cannot allocate {} bytes", bytes);
			::Haxel::Implementation::arrayWriteHeader(block, capacity);
			return reinterpret_cast<T*>(block + 8);
		}

		/**
			Moves the first `size` elements of `data` into a new block of `capacity` elements, destroys the
			moved-from ones and frees the old block. On failure logs, leaves everything untouched and returns false.
		*/
		[[nodiscard]] static bool reallocate(T*& data, std::size_t size, std::size_t capacity) noexcept
		{
			T* moved = allocate(capacity);
			if (moved == nullptr) {
				return false;
			}
			for (std::size_t i = 0; i < size; i++) {
				new (moved + i) T(std::move(data[i]));
			}
			for (std::size_t i = 0; i < size; i++) {
				data[i].~T();
			}
			delete[] (reinterpret_cast<char*>(data) - 8);
			data = moved;
			return true;
		}

		/** Destroys the `size` live elements in order and frees the block. */
		static void deleter(T* data, std::size_t size) noexcept
		{
			if (data == nullptr) {
				return;
			}
			for (std::size_t i = 0; i < size; i++) {
				data[i].~T();
			}
			delete[] (reinterpret_cast<char*>(data) - 8);
		}

		static std::size_t capacity(const T* data) noexcept
		{
			return ::Haxel::Implementation::arrayReadHeader(data);
		}

		static bool hasRoomAfter(const T* data, std::size_t size) noexcept
		{
			return ::Haxel::Implementation::arrayReadHeader(data) > size;
		}

		static bool hasRoomFor(const T* data, std::size_t size, std::size_t count) noexcept
		{
			return capacity(data) - size >= count;
		}

		static std::size_t grownCapacity(const T* data, std::size_t needed) noexcept
		{
			return ::Haxel::Implementation::arrayGrownCapacity(::Haxel::Implementation::arrayBlockBytes(capacity(data), sizeof(T)), sizeof(T), needed);
		}

		static std::size_t firstCapacity(std::size_t needed) noexcept
		{
			return needed;
		}
	};

	/** The allocator that growth uses unless told otherwise. */
	template<class T>
	using ArrayAllocator = std::conditional_t<std::is_trivially_copyable_v<T>, ArrayMallocAllocator<T>, ArrayObjectAllocator<T>>;
}

namespace Haxel::Implementation
{
	/**
		The allocator a growth call of Array<T> uses: the one it names, or ArrayAllocator<T> for void.
		A class template rather than an alias, so that nothing about T is asked before a call is compiled.
	*/
	template<class T, class Allocator>
	struct ArrayChosenAllocator
	{
		using Type = Allocator;
	};
	template<class T>
	struct ArrayChosenAllocator<T, void>
	{
		using Type = ::Haxel::Containers::ArrayAllocator<T>;
	};
}

namespace Haxel::Containers
{
	/**
		An owning run of elements. Not copyable; moving hands the storage over and leaves the source
		empty (null, 0, no deleter). Used by one thread at a time.

		The growth methods take the allocator as an optional template argument; void (the default)
		stands for ArrayAllocator<T>. Nothing in the class itself needs T to be complete, so a type may
		hold an Array of itself (a tree node holding its children).
	*/
	template<class T>
	class Array
	{
	public:
		/** Releases storage handed to an Array; called with (data, size). */
		using Deleter = void (*)(T*, std::size_t);

		constexpr Array() noexcept : _data(nullptr), _size(0), _deleter(nullptr) {}
		constexpr Array(std::nullptr_t) noexcept : Array() {}

		/** `size` value-initialised elements from array-new; empty (after logging) when that fails. */
		explicit Array(std::size_t size) noexcept : Array()
		{
			if (size != 0) {
				adoptArrayNew(new (std::nothrow) T[size](), size);
			}
		}

		/** `size` default-initialised elements from array-new (plain types stay uninitialised). */
		Array(NoInitT, std::size_t size) noexcept : Array()
		{
			if (size != 0) {
				adoptArrayNew(new (std::nothrow) T[size], size);
			}
		}

		/** Copies of the values in array-new'ed storage. */
		Array(std::initializer_list<T> values) noexcept : Array(NoInit, values.size())
		{
			std::size_t i = 0;
			for (const T& value : values) {
				if (i == _size) {
					break;
				}
				_data[i++] = value;
			}
		}

		/**
			Takes over `data`; `deleter` (or array-delete when null) releases it with (data, size). Null
			data has nothing to release: the array is then empty with no deleter, so that a deleter of an
			allocator always comes with that allocator's block.
		*/
		Array(T* data, std::size_t size, Deleter deleter = nullptr) noexcept
			: _data(data), _size(data != nullptr ? size : 0), _deleter(data != nullptr ? deleter : nullptr)
		{
		}

		Array(const Array&) = delete;
		Array& operator=(const Array&) = delete;

		Array(Array&& other) noexcept : _data(other._data), _size(other._size), _deleter(other._deleter)
		{
			other.release();
		}

		Array& operator=(Array&& other) noexcept
		{
			if (this != &other) {
				releaseStorage();
				_data = other._data;
				_size = other._size;
				_deleter = other._deleter;
				other.release();
			}
			return *this;
		}

		~Array()
		{
			releaseStorage();
		}

		T* data() noexcept { return _data; }
		const T* data() const noexcept { return _data; }
		std::size_t size() const noexcept { return _size; }
		bool empty() const noexcept { return _size == 0; }
		Deleter deleter() const noexcept { return _deleter; }

		T* begin() noexcept { return _data; }
		const T* begin() const noexcept { return _data; }
		T* end() noexcept { return _data + _size; }
		const T* end() const noexcept { return _data + _size; }

		/** Unchecked element access; the caller keeps `i` below size(). */
		T& operator[](std::size_t i) noexcept { return _data[i]; }
		const T& operator[](std::size_t i) const noexcept { return _data[i]; }
		T& front() noexcept { return _data[0]; }
		const T& front() const noexcept { return _data[0]; }
		T& back() noexcept { return _data[_size - 1]; }
		const T& back() const noexcept { return _data[_size - 1]; }

		/** A view of the elements (of const elements for a const array). */
		template<class U, class V = T, class = std::enable_if_t<std::is_convertible_v<V*, U*> && sizeof(U) == sizeof(V)>>
		operator ArrayView<U>() noexcept
		{
			return ArrayView<U>(_data, _size);
		}
		template<class U, class V = T, class = std::enable_if_t<std::is_convertible_v<const V*, U*> && sizeof(U) == sizeof(V)>>
		operator ArrayView<U>() const noexcept
		{
			return ArrayView<U>(_data, _size);
		}

		ArrayView<T> view() noexcept { return ArrayView<T>(_data, _size); }
		ArrayView<const T> view() const noexcept { return ArrayView<const T>(_data, _size); }

		/**
			Gives up the storage without releasing it and leaves the array empty. Read size() and deleter()
			first: the new owner must release the pointer the same way.
		*/
		T* release() noexcept
		{
			T* data = _data;
			_data = nullptr;
			_size = 0;
			_deleter = nullptr;
			return data;
		}

		/** Releases the storage; the array becomes empty. */
		void clear() noexcept
		{
			releaseStorage();
			release();
		}

		/** Elements the storage holds: the allocator's capacity when it owns the storage, else size(). */
		template<class Chosen = void>
		std::size_t capacity() const noexcept
		{
			using Allocator = ChosenAllocator<Chosen>;
			return isOwnedBy<Allocator>() ? Allocator::capacity(_data) : _size;
		}

		/**
			Stores a copy of `value` at the end, growing the storage when needed; `value` may be an element
			of this array. Returns the new element, or null when the storage could not grow.
		*/
		template<class Chosen = void>
		[[nodiscard]] T* append(const T& value) noexcept
		{
			return appendOne<ChosenAllocator<Chosen>, false>(&value);
		}

		/** As append(const T&), moving the value in. */
		template<class Chosen = void>
		[[nodiscard]] T* append(T&& value) noexcept
		{
			return appendOne<ChosenAllocator<Chosen>, true>(&value);
		}

		/**
			Copies a run of values to the end; the run may lie inside this array. Returns the first new
			element (the end pointer for an empty run), or null when the storage could not grow.
		*/
		template<class Chosen = void>
		[[nodiscard]] T* append(ArrayView<const T> values) noexcept
		{
			using Allocator = ChosenAllocator<Chosen>;
			if (values.empty()) {
				return _data + _size;
			}
			if constexpr (std::is_trivially_copyable_v<T>) {
				// As appendOne: ownership first, then room, both rare and out of line on the words by value.
				const std::size_t count = values.size();
				const T* source = values.data();
				T* data = _data;
				const std::size_t size = _size;
				if (::Haxel::Implementation::arrayOpaque(_deleter) != &Allocator::deleter) [[unlikely]] {
					if (!appendFits(size, count)) {
						return nullptr;
					}
					const std::size_t offset = offsetOf(source, count);
					data = adoptStorage<Allocator>(data, size, _deleter, count);
					if (data == nullptr) {
						return nullptr;
					}
					_data = data;
					_deleter = &Allocator::deleter;
					source = (offset != NotInside ? data + offset : source);
				}
				if (!Allocator::hasRoomFor(data, size, count)) [[unlikely]] {
					if (!appendFits(size, count)) {
						return nullptr;
					}
					const std::size_t offset = offsetOf(source, count);
					data = growStorage<Allocator>(data, size, count);
					if (data == nullptr) {
						return nullptr;
					}
					_data = data;
					source = (offset != NotInside ? data + offset : source);
				}
				std::memcpy(static_cast<void*>(data + size), source, count * sizeof(T));
				_size = size + count;
				return data + size;
			}
			const T* source = values.data();
			if (values.size() > SIZE_MAX - _size || !hasRoom<Allocator>(_size + values.size())) [[unlikely]] {
				HX_ASSERT(values.size() <= SIZE_MAX - _size, nullptr, "Cannot grow an array of {} elements by {}", _size, values.size());
				source = makeRoomKeeping<Allocator>(source, values.size());
				if (source == nullptr) {
					return nullptr;
				}
			}
			T* first = _data + _size;
			for (std::size_t i = 0; i < values.size(); i++) {
				new (first + i) T(source[i]);
			}
			_size += values.size();
			return first;
		}

		template<class Chosen = void>
		[[nodiscard]] T* append(std::initializer_list<T> values) noexcept
		{
			using Allocator = ChosenAllocator<Chosen>;
			return append<Allocator>(ArrayView<const T>(values.begin(), values.size()));
		}

		/**
			Makes room for `count` uninitialised elements at the end and returns the first of them (the end
			pointer when `count` is 0), or null when the storage could not grow.
		*/
		template<class Chosen = void>
		[[nodiscard]] T* growBy(std::size_t count) noexcept
		{
			using Allocator = ChosenAllocator<Chosen>;
			static_assert(std::is_trivially_copyable_v<T>, "growBy leaves elements uninitialised; use append or resize");
			if (count == 0) {
				return _data + _size;
			}
			HX_ASSERT(count <= SIZE_MAX - _size, nullptr, "Cannot grow an array of {} elements by {}", _size, count);
			if (!makeRoom<Allocator>(_size + count, false)) {
				return nullptr;
			}
			T* first = _data + _size;
			_size += count;
			return first;
		}

		/**
			Sets the size to `count`. Allocator storage is reallocated to exactly `count` elements only when
			its capacity is below `count`; other storage is replaced by an allocator block of exactly
			`count` elements holding the first min(size, count). New elements of trivially copyable types
			stay uninitialised, others are value-initialised. Returns false when the storage could not grow.
		*/
		template<class Chosen = void>
		[[nodiscard]] bool resize(std::size_t count) noexcept
		{
			using Allocator = ChosenAllocator<Chosen>;
			if (count == _size) {
				return true;
			}
			if (count < _size) {
				return shrinkTo<Allocator>(count);
			}
			if (!makeRoom<Allocator>(count, true)) {
				return false;
			}
			if constexpr (!std::is_trivially_copyable_v<T>) {
				for (std::size_t i = _size; i < count; i++) {
					new (_data + i) T();
				}
			}
			_size = count;
			return true;
		}

		/** Removes the last `count` elements (all when there are fewer); see resize() for the storage. */
		template<class Chosen = void>
		[[nodiscard]] bool removeSuffix(std::size_t count) noexcept
		{
			using Allocator = ChosenAllocator<Chosen>;
			return count == 0 || shrinkTo<Allocator>(count < _size ? _size - count : 0);
		}

		template<class Chosen = void>
		bool pop_back() noexcept
		{
			using Allocator = ChosenAllocator<Chosen>;
			return removeSuffix<Allocator>(1);
		}

		/**
			Capacity at least `count`, exactly `count` when it grows: allocator storage below it is
			reallocated, other storage whose size is below it is moved into an allocator block. The size
			does not change. Returns false when the storage could not grow.
		*/
		template<class Chosen = void>
		[[nodiscard]] bool reserve(std::size_t count) noexcept
		{
			using Allocator = ChosenAllocator<Chosen>;
			if (!isOwnedBy<Allocator>() && _size >= count) {
				return true;
			}
			return makeRoom<Allocator>(count, true);
		}

	private:
		static constexpr std::size_t NotInside = SIZE_MAX;

		template<class Chosen>
		using ChosenAllocator = typename ::Haxel::Implementation::ArrayChosenAllocator<T, Chosen>::Type;

		template<class Allocator>
		bool isOwnedBy() const noexcept
		{
			return _data != nullptr && _deleter == &Allocator::deleter;
		}

		/** True when storage of `Allocator` already holds `needed` elements. */
		template<class Allocator>
		bool hasRoom(std::size_t needed) const noexcept
		{
			return isOwnedBy<Allocator>() && Allocator::capacity(_data) >= needed;
		}

		/** Index of `p` when [p, p + count) lies within the live elements, else NotInside. */
		std::size_t offsetOf(const T* p, std::size_t count) const noexcept
		{
			auto address = reinterpret_cast<std::uintptr_t>(p);
			auto first = reinterpret_cast<std::uintptr_t>(_data);
			auto last = reinterpret_cast<std::uintptr_t>(_data + _size);
			if (_data != nullptr && address >= first && address < last && count <= std::size_t(last - address) / sizeof(T)) {
				return std::size_t(address - first) / sizeof(T);
			}
			return NotInside;
		}

		/**
			Stores one value at the end; `Move` moves from `*source`. The value may be an element of this
			array. Small plain values are copied before the storage grows instead of being found again.
		*/
		template<class Allocator, bool Move>
		[[nodiscard]] T* appendOne(const T* source) noexcept
		{
			if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= 2 * sizeof(void*)) {
				// The common case compares the header and stores. The two rare steps, taking the storage
				// over and growing it, are out of line and take and give the words by value, so that an
				// array the caller keeps in registers stays there (a reference would let every byte
				// stored look like a write to the array itself).
				//
				// Ownership is settled first and on its own: once the array is the allocator's it stays
				// so, and the compiler can then split a caller's loop of appends into a first round that
				// may take the storage over and a steady state that only compares with the header. It does
				// so only while the deleter it tests stays an unknown value: knowing it equal to the
				// allocator's after the test, it would carry that constant instead and keep the test in
				// every round (three branches a byte where std::vector has two).
				const T copy = *source;
				T* data = _data;
				const std::size_t size = _size;
				if (::Haxel::Implementation::arrayOpaque(_deleter) != &Allocator::deleter) [[unlikely]] {
					data = adoptStorage<Allocator>(data, size, _deleter, 1);
					if (data == nullptr) {
						return nullptr;
					}
					_data = data;
					_deleter = &Allocator::deleter;
				}
				if (!Allocator::hasRoomAfter(data, size)) [[unlikely]] {
					data = growStorage<Allocator>(data, size, 1);
					if (data == nullptr) {
						return nullptr;
					}
					_data = data;
				}
				std::memcpy(static_cast<void*>(data + size), &copy, sizeof(T));
				_size = size + 1;
				return data + size;
			} else {
				if (!hasRoom<Allocator>(_size + 1)) [[unlikely]] {
					source = makeRoomKeeping<Allocator>(source, 1);
					if (source == nullptr) {
						return nullptr;
					}
				}
				T* slot;
				if constexpr (Move) {
					slot = new (_data + _size) T(std::move(*const_cast<T*>(source)));
				} else {
					slot = new (_data + _size) T(*source);
				}
				_size++;
				return slot;
			}
		}

		/**
			Whether `count` more elements keep the size within SIZE_MAX; logs when they do not. Out of line,
			so that the code an append leaves at its caller stays small enough for the compiler to split
			the caller's loop (see appendOne), and the run length, not logged there, stays a constant
			where the caller's is.
		*/
		[[gnu::noinline]] static bool appendFits(std::size_t size, std::size_t count) noexcept
		{
			HX_ASSERT(count <= SIZE_MAX - size, false, "Cannot grow an array of {} elements by {}", size, count);
			return true;
		}

		/**
			Storage of `Allocator` with room for `count` more elements of a trivially copyable type, in
			place of storage the allocator does not own (null, array-new'ed or foreign): a block of the
			allocator's first capacity holding the `size` elements, the old storage released. Null, with
			nothing changed, when the block cannot be had. The caller has checked size + count for overflow.
		*/
		template<class Allocator>
		[[gnu::noinline]] static T* adoptStorage(T* data, std::size_t size, Deleter deleter, std::size_t count) noexcept
		{
			T* block = Allocator::allocate(Allocator::firstCapacity(size + count));
			if (block == nullptr) {
				return nullptr;
			}
			if (size != 0) {
				std::memcpy(static_cast<void*>(block), data, size * sizeof(T));
			}
			if (deleter != nullptr) {
				deleter(data, size);
			} else {
				delete[] data;
			}
			return block;
		}

		/**
			A block of `Allocator` too small for `count` more elements, grown by the growth rule; null, with
			nothing changed, on failure. The caller has checked size + count for overflow.
		*/
		template<class Allocator>
		[[gnu::noinline]] static T* growStorage(T* data, std::size_t size, std::size_t count) noexcept
		{
			if (!Allocator::reallocate(data, size, Allocator::grownCapacity(data, size + count))) {
				return nullptr;
			}
			return data;
		}

		/**
			Makes room for `count` more elements as append() does. A run [source, source + count) among
			the live elements comes back at its index in the new storage; null when the storage could not grow.
		*/
		template<class Allocator>
		const T* makeRoomKeeping(const T* source, std::size_t count) noexcept
		{
			const std::size_t offset = offsetOf(source, count);
			if (!makeRoom<Allocator>(_size + count, false)) {
				return nullptr;
			}
			return offset != NotInside ? _data + offset : source;
		}

		void adoptArrayNew(T* data, std::size_t size) noexcept
		{
			HX_ASSERT(data != nullptr, , "Cannot allocate {} bytes", size > SIZE_MAX / sizeof(T) ? SIZE_MAX : size * sizeof(T));
			_data = data;
			_size = size;
		}

		void releaseStorage() noexcept
		{
			if (_deleter != nullptr) {
				_deleter(_data, _size);
			} else {
				delete[] _data;
			}
		}

		/**
			Ensures room for `needed` elements in storage of `Allocator`. Allocator storage grows by the
			growth rule (exactly `needed` when `exact`); other storage moves into a new block for exactly
			`needed` elements (the allocator's first capacity unless `exact`). Nothing changes on failure.
		*/
		template<class Allocator>
		[[nodiscard]] bool makeRoom(std::size_t needed, bool exact) noexcept
		{
			if (isOwnedBy<Allocator>()) {
				if (Allocator::capacity(_data) >= needed) {
					return true;
				}
				std::size_t capacity = exact ? needed : Allocator::grownCapacity(_data, needed);
				return Allocator::reallocate(_data, _size, capacity);
			}
			return adoptInto<Allocator>(exact ? needed : Allocator::firstCapacity(needed), _size);
		}

		/** Moves the first `keep` elements into a new block of `Allocator` and releases the old storage. */
		template<class Allocator>
		[[nodiscard]] bool adoptInto(std::size_t capacity, std::size_t keep) noexcept
		{
			T* block = Allocator::allocate(capacity);
			if (block == nullptr) {
				return false;
			}
			if constexpr (std::is_trivially_copyable_v<T>) {
				if (keep != 0) {
					std::memcpy(static_cast<void*>(block), _data, keep * sizeof(T));
				}
			} else {
				for (std::size_t i = 0; i < keep; i++) {
					new (block + i) T(std::move(_data[i]));
				}
			}
			releaseStorage();
			_data = block;
			_size = keep;
			_deleter = &Allocator::deleter;
			return true;
		}

		template<class Allocator>
		[[nodiscard]] bool shrinkTo(std::size_t count) noexcept
		{
			if (count >= _size) {
				return true;
			}
			if (!isOwnedBy<Allocator>()) {
				return adoptInto<Allocator>(count, count);
			}
			if constexpr (!std::is_trivially_destructible_v<T>) {
				for (std::size_t i = _size; i > count; i--) {
					_data[i - 1].~T();
				}
			}
			_size = count;
			return true;
		}

		T* _data;
		std::size_t _size;
		Deleter _deleter;
	};
}
