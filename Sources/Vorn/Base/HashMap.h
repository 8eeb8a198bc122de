#pragma once

// Vorn::HashMap: the engine's associative container, an open-addressing table in the Swiss-table
// style. Slots hold the {key, value} entries inline; a parallel array of one-byte control codes,
// scanned sixteen at a time with SSE2, says which slots are full and carries 7 bits of each key's
// hash, so keys are compared only where those bits already match.
//
// Contracts:
// - Unseeded: the same sequence of operations gives the same layout and iteration order on every
//   run. Iteration follows slot order, not insertion order.
// - Iterators, pointers and references stay valid until an insertion that grows or cleans the
//   table, or the erase of their element. Arguments of an insertion must not refer to elements of
//   the same map (the insertion may move them).
// - The key of an entry reached through an iterator must not be modified.
// - A new or cleared map owns no memory; capacities are 0 or 2^n - 1, at most 7/8 full.
// - Not thread-safe; concurrent readers are fine while nobody writes.

#include "Shared/Containers/Pair.h"
#include "Vorn/Base/HashFunctions.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include <emmintrin.h>

namespace Vorn
{
	/** An element of a HashMap: the key first, then the value. */
	template<class K, class T>
	struct HashMapEntry
	{
		K first;
		T second;

		template<class KeyArg, class... Args>
		HashMapEntry(std::piecewise_construct_t, KeyArg&& key, Args&&... args)
			: first(std::forward<KeyArg>(key)), second(std::forward<Args>(args)...)
		{
		}
		HashMapEntry(const HashMapEntry&) = default;
		HashMapEntry(HashMapEntry&&) = default;
		HashMapEntry& operator=(const HashMapEntry&) = default;
		HashMapEntry& operator=(HashMapEntry&&) = default;
	};

	namespace Implementation::HashTable
	{
		/** Control bytes: 0x00-0x7F mark a full slot (the byte is H2 of its key), the rest are these. */
		inline constexpr std::int8_t EMPTY = -128;
		inline constexpr std::int8_t DELETED = -2;
		inline constexpr std::int8_t SENTINEL = -1;
		inline constexpr std::size_t GroupWidth = 16;

		/** The control bytes of an empty map: a sentinel followed by empties, so lookups need no special case. */
		alignas(16) inline constexpr std::int8_t EmptyGroup[GroupWidth] = {
			SENTINEL, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY,
			EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY};

		/** Spreads a 64-bit hash over all its bits: the sum of the halves of its 128-bit product with a fixed odd constant. */
		inline std::uint64_t mixHash(std::uint64_t hash) noexcept
		{
			__extension__ using U128 = unsigned __int128;
			U128 product = U128(hash) * U128(0xDE5FB9D2630458E9ull);
			return std::uint64_t(product) + std::uint64_t(product >> 64);
		}

		inline std::size_t H1(std::uint64_t mixed) noexcept { return std::size_t(mixed >> 7); }
		inline std::int8_t H2(std::uint64_t mixed) noexcept { return std::int8_t(mixed & 0x7F); }

		/** Sixteen control bytes read at once; each query answers with one bit per byte (bit i for byte i). */
		class Group
		{
		public:
			explicit Group(const std::int8_t* ctrl) noexcept
				: _ctrl(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ctrl)))
			{
			}

			std::uint32_t match(std::int8_t h2) const noexcept
			{
				return std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_set1_epi8(h2), _ctrl)));
			}
			std::uint32_t matchEmpty() const noexcept
			{
				return std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_set1_epi8(EMPTY), _ctrl)));
			}
			std::uint32_t matchEmptyOrDeleted() const noexcept
			{
				return std::uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(SENTINEL), _ctrl)));
			}
			/** Length of the run of empty-or-deleted bytes at the start of the group. */
			std::uint32_t countLeadingEmptyOrDeleted() const noexcept
			{
				return std::uint32_t(std::countr_one(matchEmptyOrDeleted()));
			}

			/** Writes the group back with empty-or-deleted bytes made EMPTY and full bytes made DELETED. */
			void convertSpecialToEmptyAndFullToDeleted(std::int8_t* destination) const noexcept
			{
				__m128i special = _mm_cmpgt_epi8(_mm_setzero_si128(), _ctrl);
				__m128i result = _mm_or_si128(_mm_and_si128(special, _mm_set1_epi8(EMPTY)),
					_mm_andnot_si128(special, _mm_set1_epi8(DELETED)));
				_mm_storeu_si128(reinterpret_cast<__m128i*>(destination), result);
			}

		private:
			__m128i _ctrl;
		};

		template<class T>
		concept TransparentFunctor = requires { typename T::is_transparent; };
	}

	namespace Implementation
	{
		/** Test seam: lets tests read control bytes and counters. Defined only by tests. */
		struct HashMapInspector;
	}

	/**
		Open-addressing hash map from K to T. `Hash` returns a 64-bit hash of a key (see HashFunc);
		`KeyEqual` compares two keys. When both declare `is_transparent`, lookups also accept any
		type they both take (a view for String keys) without building a key.
	*/
	template<class K, class T, class Hash = HashFunc<K>, class KeyEqual = std::equal_to<>>
	class HashMap
	{
		using Slot = HashMapEntry<K, T>;

		template<class Q>
		static constexpr bool IsTransparentKey = Implementation::HashTable::TransparentFunctor<Hash>
			&& Implementation::HashTable::TransparentFunctor<KeyEqual> && !std::is_same_v<std::remove_cvref_t<Q>, K>;

	public:
		using key_type = K;
		using mapped_type = T;
		using value_type = Slot;
		using size_type = std::size_t;
		using hasher = Hash;
		using key_equal = KeyEqual;

		template<bool Const>
		class Iterator
		{
			friend class HashMap;
			using SlotPointer = std::conditional_t<Const, const Slot*, Slot*>;

		public:
			using iterator_category = std::forward_iterator_tag;
			using value_type = Slot;
			using difference_type = std::ptrdiff_t;
			using pointer = SlotPointer;
			using reference = std::conditional_t<Const, const Slot&, Slot&>;

			Iterator() noexcept = default;
			/** A mutable iterator converts to a constant one. */
			operator Iterator<true>() const noexcept requires(!Const) { return Iterator<true>(_ctrl, _slot); }

			reference operator*() const noexcept { return *_slot; }
			pointer operator->() const noexcept { return _slot; }

			Iterator& operator++() noexcept
			{
				_ctrl++;
				_slot++;
				skipEmptyOrDeleted();
				return *this;
			}
			Iterator operator++(int) noexcept
			{
				Iterator previous = *this;
				++*this;
				return previous;
			}

			friend constexpr bool operator==(const Iterator& a, const Iterator& b) noexcept { return a._ctrl == b._ctrl; }

		private:
			Iterator(const std::int8_t* ctrl, SlotPointer slot) noexcept : _ctrl(ctrl), _slot(slot) {}

			/** Steps over empty and deleted slots; stops at a full one or at the sentinel (end). */
			void skipEmptyOrDeleted() noexcept
			{
				while (*_ctrl < Implementation::HashTable::SENTINEL) {
					std::uint32_t run = Implementation::HashTable::Group(_ctrl).countLeadingEmptyOrDeleted();
					_ctrl += run;
					_slot += run;
				}
			}

			const std::int8_t* _ctrl = nullptr;
			SlotPointer _slot = nullptr;

			friend class Iterator<!Const>;
		};

		using iterator = Iterator<false>;
		using const_iterator = Iterator<true>;
		using InsertResult = Haxel::Containers::Pair<iterator, bool>;

		HashMap() noexcept = default;

		/** Allocates at once for `capacity` slots, rounded up to the next 2^n - 1 (0 stays empty). */
		explicit HashMap(std::size_t capacity)
		{
			if (capacity > 0) {
				initializeSlots(normalizeCapacity(capacity));
			}
		}

		/** An exact copy: same capacity, same slots, same iteration order. */
		HashMap(const HashMap& other) : _hash(other._hash), _equal(other._equal)
		{
			if (other._capacity == 0) {
				return;
			}
			allocateBlock(other._capacity);
			std::memcpy(_ctrl, other._ctrl, controlBytes(_capacity));
			for (std::size_t i = 0; i < _capacity; i++) {
				if (isFull(_ctrl[i])) {
					std::construct_at(_slots + i, other._slots[i]);
				}
			}
			_size = other._size;
			_growthLeft = other._growthLeft;
		}

		/** Takes the other map's block; the other map is left empty. */
		HashMap(HashMap&& other) noexcept
			: _ctrl(other._ctrl), _slots(other._slots), _size(other._size), _capacity(other._capacity),
			  _growthLeft(other._growthLeft), _hash(std::move(other._hash)), _equal(std::move(other._equal))
		{
			other.resetToEmpty();
		}

		HashMap& operator=(const HashMap& other)
		{
			if (this != &other) {
				HashMap copy(other);
				swap(copy);
			}
			return *this;
		}

		HashMap& operator=(HashMap&& other) noexcept
		{
			if (this != &other) {
				HashMap taken(std::move(other));
				swap(taken);
			}
			return *this;
		}

		~HashMap() { destroyAndFree(); }

		void swap(HashMap& other) noexcept
		{
			using std::swap;
			swap(_ctrl, other._ctrl);
			swap(_slots, other._slots);
			swap(_size, other._size);
			swap(_capacity, other._capacity);
			swap(_growthLeft, other._growthLeft);
			swap(_hash, other._hash);
			swap(_equal, other._equal);
		}

		std::size_t size() const noexcept { return _size; }
		bool empty() const noexcept { return _size == 0; }
		std::size_t capacity() const noexcept { return _capacity; }

		iterator begin() noexcept
		{
			iterator it(_ctrl, _slots);
			it.skipEmptyOrDeleted();
			return it;
		}
		const_iterator begin() const noexcept
		{
			const_iterator it(_ctrl, _slots);
			it.skipEmptyOrDeleted();
			return it;
		}
		iterator end() noexcept { return iterator(_ctrl + _capacity, _slots + _capacity); }
		const_iterator end() const noexcept { return const_iterator(_ctrl + _capacity, _slots + _capacity); }
		const_iterator cbegin() const noexcept { return begin(); }
		const_iterator cend() const noexcept { return end(); }

		/** The element with `key`, or end(). */
		iterator find(const K& key) noexcept { return makeIterator(findIndex(key, mixedHashOf(key))); }
		const_iterator find(const K& key) const noexcept { return makeIterator(findIndex(key, mixedHashOf(key))); }
		template<class Q> requires IsTransparentKey<Q>
		iterator find(const Q& key) noexcept { return makeIterator(findIndex(key, mixedHashOf(key))); }
		template<class Q> requires IsTransparentKey<Q>
		const_iterator find(const Q& key) const noexcept { return makeIterator(findIndex(key, mixedHashOf(key))); }

		/** Lookup with a hash the caller already computed with the map's hasher: the slot index, or -1 when absent. */
		std::int64_t find(const K& key, std::uint64_t hash) const noexcept
		{
			std::size_t index = findIndex(key, Implementation::HashTable::mixHash(hash));
			return index == NotFound ? -1 : std::int64_t(index);
		}
		/** The iterator of a slot index found by find(key, hash); -1 gives end(). */
		iterator iteratorAt(std::int64_t index) noexcept { return makeIterator(index < 0 ? NotFound : std::size_t(index)); }
		const_iterator iteratorAt(std::int64_t index) const noexcept { return makeIterator(index < 0 ? NotFound : std::size_t(index)); }

		bool contains(const K& key) const noexcept { return findIndex(key, mixedHashOf(key)) != NotFound; }
		template<class Q> requires IsTransparentKey<Q>
		bool contains(const Q& key) const noexcept { return findIndex(key, mixedHashOf(key)) != NotFound; }

		/**
			Inserts {key, T(args...)} when the key is absent. An existing element is left untouched.
			Returns the element and whether it was inserted.
		*/
		template<class... Args>
		InsertResult tryEmplace(const K& key, Args&&... args) { return emplaceUnique(key, std::forward<Args>(args)...); }
		template<class... Args>
		InsertResult tryEmplace(K&& key, Args&&... args) { return emplaceUnique(std::move(key), std::forward<Args>(args)...); }
		/** With transparent functors: the key is built from `key` only when it is inserted. */
		template<class Q, class... Args> requires IsTransparentKey<Q>
		InsertResult tryEmplace(Q&& key, Args&&... args) { return emplaceUnique(std::forward<Q>(key), std::forward<Args>(args)...); }

		/** Same as tryEmplace. */
		template<class KeyArg, class... Args>
		InsertResult emplace(KeyArg&& key, Args&&... args) { return tryEmplace(std::forward<KeyArg>(key), std::forward<Args>(args)...); }

		/** Inserts {key, value}, or assigns `value` to the existing element. */
		template<class V>
		InsertResult insertOrAssign(const K& key, V&& value)
		{
			InsertResult result = emplaceUnique(key, std::forward<V>(value));
			if (!result.second) {
				result.first->second = std::forward<V>(value);
			}
			return result;
		}

		/** The value of `key`, inserting a value-initialised one when the key is absent. */
		T& operator[](const K& key) { return emplaceUnique(key).first->second; }
		T& operator[](K&& key) { return emplaceUnique(std::move(key)).first->second; }
		template<class Q> requires IsTransparentKey<Q>
		T& operator[](Q&& key) { return emplaceUnique(std::forward<Q>(key)).first->second; }

		/** Removes the element with `key`; false when there is none. */
		bool erase(const K& key) { return eraseKey(key); }
		template<class Q> requires IsTransparentKey<Q>
		bool erase(const Q& key) { return eraseKey(key); }

		/** Removes the element at a valid, dereferenceable iterator. Other iterators stay valid, so `erase(it++)` walks on. */
		void erase(const_iterator position) { eraseAt(std::size_t(position._ctrl - _ctrl)); }
		void erase(iterator position) { eraseAt(std::size_t(position._ctrl - _ctrl)); }

		/** Destroys every element, frees the block and returns to the empty state. */
		void clear() noexcept
		{
			destroyAndFree();
			resetToEmpty();
		}

		/** Grows, when needed, so that `count` elements fit without a further growth. */
		void reserve(std::size_t count)
		{
			std::size_t capacity = _capacity;
			while (growthLimit(capacity) < count) {
				capacity = capacity * 2 + 1;
			}
			if (capacity != _capacity) {
				resize(capacity);
			}
		}

	private:
		friend struct Implementation::HashMapInspector;

		static constexpr std::size_t NotFound = ~std::size_t(0);
		static constexpr std::size_t Width = Implementation::HashTable::GroupWidth;

		static bool isFull(std::int8_t ctrl) noexcept { return ctrl >= 0; }

		/** The most elements a table of `capacity` slots holds: 7/8 of it, rounded so that 1, 3 and 7 may fill up. */
		static constexpr std::size_t growthLimit(std::size_t capacity) noexcept { return capacity - capacity / 8; }

		/** The smallest 2^n - 1 that is at least `capacity`. */
		static std::size_t normalizeCapacity(std::size_t capacity) noexcept
		{
			return capacity == 0 ? 0 : (~std::size_t(0) >> std::countl_zero(capacity));
		}

		/** Control bytes of the block: the slots' bytes, the sentinel, 15 mirrors and a spare byte. */
		static constexpr std::size_t controlBytes(std::size_t capacity) noexcept { return capacity + Width + 1; }
		static constexpr std::size_t slotOffset(std::size_t capacity) noexcept
		{
			return (controlBytes(capacity) + alignof(Slot) - 1) & ~(alignof(Slot) - 1);
		}
		static constexpr std::size_t blockSize(std::size_t capacity) noexcept { return slotOffset(capacity) + capacity * sizeof(Slot); }
		static constexpr bool OverAligned = alignof(Slot) > __STDCPP_DEFAULT_NEW_ALIGNMENT__;

		template<class Q>
		std::uint64_t mixedHashOf(const Q& key) const noexcept
		{
			return Implementation::HashTable::mixHash(std::uint64_t(_hash(key)));
		}

		iterator makeIterator(std::size_t index) noexcept
		{
			return index == NotFound ? end() : iterator(_ctrl + index, _slots + index);
		}
		const_iterator makeIterator(std::size_t index) const noexcept
		{
			return index == NotFound ? end() : const_iterator(_ctrl + index, _slots + index);
		}

		/**
			The slot of `key`, or NotFound. Nearly every lookup is decided by its first group: a present
			key is at the first position whose control byte matches, an absent one meets an empty byte.
			Only those two outcomes are handled here, in line at the caller; anything else takes the
			whole probe sequence out of line, so that the common path stays short and keeps few
			registers. The slot line where the key most often lies is requested while the control
			bytes are still on their way: in a table larger than the caches this overlaps the two
			memory reads a hit needs.
		*/
		template<class Q>
		std::size_t findIndex(const Q& key, std::uint64_t mixed) const noexcept
		{
			const std::size_t offset = Implementation::HashTable::H1(mixed) & _capacity;
			// Address arithmetic on integers: the empty map has no slot array, and a prefetch never faults.
			__builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(_slots) + offset * sizeof(Slot)));
			const Implementation::HashTable::Group group(_ctrl + offset);
			const std::uint32_t matches = group.match(Implementation::HashTable::H2(mixed));
			if (matches != 0) [[likely]] {
				const std::size_t index = (offset + std::size_t(std::countr_zero(matches))) & _capacity;
				if (_equal(_slots[index].first, key)) [[likely]] {
					return index;
				}
			} else if (group.matchEmpty() != 0) [[likely]] {
				return NotFound;
			}
			return probeIndex(key, mixed);
		}

		/** Probe positions: whole groups at triangular steps from H1, wrapping at the capacity. */
		template<class Q>
		[[gnu::noinline]] std::size_t probeIndex(const Q& key, std::uint64_t mixed) const noexcept
		{
			std::size_t offset = Implementation::HashTable::H1(mixed) & _capacity;
			std::int8_t h2 = Implementation::HashTable::H2(mixed);
			std::size_t step = 0;
			while (true) {
				Implementation::HashTable::Group group(_ctrl + offset);
				for (std::uint32_t bits = group.match(h2); bits != 0; bits &= bits - 1) {
					std::size_t index = (offset + std::size_t(std::countr_zero(bits))) & _capacity;
					if (_equal(_slots[index].first, key)) [[likely]] {
						return index;
					}
				}
				if (group.matchEmpty() != 0) [[likely]] {
					return NotFound;
				}
				step += Width;
				offset = (offset + step) & _capacity;
			}
		}

		/** The first empty or deleted slot on the probe sequence of `mixed`. */
		std::size_t findFirstNonFull(std::uint64_t mixed) const noexcept
		{
			std::size_t offset = Implementation::HashTable::H1(mixed) & _capacity;
			std::size_t step = 0;
			while (true) {
				std::uint32_t free = Implementation::HashTable::Group(_ctrl + offset).matchEmptyOrDeleted();
				if (free != 0) [[likely]] {
					return (offset + std::size_t(std::countr_zero(free))) & _capacity;
				}
				step += Width;
				offset = (offset + step) & _capacity;
			}
		}

		/** Sets a control byte and its mirror (which is the byte itself from index 16 on). */
		void setCtrl(std::size_t index, std::int8_t value) noexcept
		{
			_ctrl[index] = value;
			_ctrl[((index - Width) & _capacity) + (_capacity & (Width - 1)) + 1] = value;
		}

		/** Finds the slot for a key known to be absent, growing or cleaning the table first when it has no room. */
		std::size_t prepareInsert(std::uint64_t mixed)
		{
			std::size_t target = findFirstNonFull(mixed);
			if (_growthLeft == 0 && _ctrl[target] != Implementation::HashTable::DELETED) [[unlikely]] {
				if (_capacity == 0) {
					resize(1);
				} else if (_size > growthLimit(_capacity) / 2) {
					resize(_capacity * 2 + 1);
				} else {
					// Mostly tombstones: cleaning them at the same size is enough.
					dropDeletesWithoutResize();
				}
				target = findFirstNonFull(mixed);
			}
			_size++;
			// Reusing a tombstone costs no growth: it was already counted as used.
			_growthLeft -= (_ctrl[target] == Implementation::HashTable::EMPTY) ? 1 : 0;
			return target;
		}

		template<class KeyArg, class... Args>
		InsertResult emplaceUnique(KeyArg&& key, Args&&... args)
		{
			std::uint64_t mixed = mixedHashOf(std::as_const(key));
			std::size_t index = findIndex(std::as_const(key), mixed);
			if (index != NotFound) {
				return {makeIterator(index), false};
			}
			index = prepareInsert(mixed);
			std::construct_at(_slots + index, std::piecewise_construct, std::forward<KeyArg>(key), std::forward<Args>(args)...);
			setCtrl(index, Implementation::HashTable::H2(mixed));
			return {makeIterator(index), true};
		}

		template<class Q>
		bool eraseKey(const Q& key)
		{
			std::size_t index = findIndex(key, mixedHashOf(key));
			if (index == NotFound) {
				return false;
			}
			eraseAt(index);
			return true;
		}

		void eraseAt(std::size_t index)
		{
			_size--;
			// The slot may become EMPTY only when no probe can have run past it while it was full:
			// such a probe would have met 16 non-empty bytes in a row around it.
			std::uint32_t emptyBefore = Implementation::HashTable::Group(_ctrl + ((index - Width) & _capacity)).matchEmpty();
			std::uint32_t emptyAfter = Implementation::HashTable::Group(_ctrl + index).matchEmpty();
			bool neverPassed = emptyBefore != 0 && emptyAfter != 0
				&& std::size_t(std::countr_zero(emptyAfter)) + std::size_t(std::countl_zero(std::uint16_t(emptyBefore))) < Width;
			if (neverPassed) {
				setCtrl(index, Implementation::HashTable::EMPTY);
				_growthLeft++;
			} else {
				setCtrl(index, Implementation::HashTable::DELETED);
			}
			std::destroy_at(_slots + index);
		}

		void allocateBlock(std::size_t capacity)
		{
			void* block;
			if constexpr (OverAligned) {
				block = ::operator new(blockSize(capacity), std::align_val_t(alignof(Slot)));
			} else {
				block = ::operator new(blockSize(capacity));
			}
			_ctrl = static_cast<std::int8_t*>(block);
			_slots = reinterpret_cast<Slot*>(static_cast<char*>(block) + slotOffset(capacity));
			_capacity = capacity;
		}

		void freeBlock(std::int8_t* ctrl, std::size_t capacity) noexcept
		{
			if (capacity == 0) {
				return; // the shared empty group
			}
			if constexpr (OverAligned) {
				::operator delete(ctrl, blockSize(capacity), std::align_val_t(alignof(Slot)));
			} else {
				::operator delete(ctrl, blockSize(capacity));
			}
		}

		/** Allocates an all-empty table; the caller then places the elements. */
		void initializeSlots(std::size_t capacity)
		{
			allocateBlock(capacity);
			std::memset(_ctrl, Implementation::HashTable::EMPTY, controlBytes(capacity));
			_ctrl[capacity] = Implementation::HashTable::SENTINEL;
			_growthLeft = growthLimit(capacity) - _size;
		}

		void resize(std::size_t newCapacity)
		{
			std::int8_t* oldCtrl = _ctrl;
			Slot* oldSlots = _slots;
			std::size_t oldCapacity = _capacity;
			initializeSlots(newCapacity);
			for (std::size_t i = 0; i < oldCapacity; i++) {
				if (isFull(oldCtrl[i])) {
					std::uint64_t mixed = mixedHashOf(oldSlots[i].first);
					std::size_t target = findFirstNonFull(mixed);
					setCtrl(target, Implementation::HashTable::H2(mixed));
					std::construct_at(_slots + target, std::move(oldSlots[i]));
					std::destroy_at(oldSlots + i);
				}
			}
			freeBlock(oldCtrl, oldCapacity);
		}

		/** Rehashes in place at the same capacity, turning every tombstone back into an empty slot. */
		void dropDeletesWithoutResize()
		{
			using namespace Implementation::HashTable;
			// Mark every element as "still to be placed" (DELETED) and everything else EMPTY.
			for (std::size_t i = 0; i < _capacity; i += Width) {
				Group(_ctrl + i).convertSpecialToEmptyAndFullToDeleted(_ctrl + i);
			}
			std::memcpy(_ctrl + _capacity + 1, _ctrl, std::min(_capacity, Width));
			_ctrl[_capacity] = SENTINEL;

			alignas(Slot) unsigned char temporary[sizeof(Slot)];
			for (std::size_t i = 0; i < _capacity; i++) {
				if (_ctrl[i] != DELETED) {
					continue;
				}
				std::uint64_t mixed = mixedHashOf(_slots[i].first);
				std::size_t target = findFirstNonFull(mixed);
				std::size_t probeStart = H1(mixed) & _capacity;
				auto probeGroup = [&](std::size_t position) { return ((position - probeStart) & _capacity) / Width; };
				if (probeGroup(i) == probeGroup(target)) {
					// Already in the best group it can reach: stays where it is.
					setCtrl(i, H2(mixed));
					continue;
				}
				if (_ctrl[target] == EMPTY) {
					setCtrl(target, H2(mixed));
					std::construct_at(_slots + target, std::move(_slots[i]));
					std::destroy_at(_slots + i);
					setCtrl(i, EMPTY);
					continue;
				}
				// The target holds an element not yet placed: swap, then place the one now in slot i.
				setCtrl(target, H2(mixed));
				Slot* spare = std::construct_at(reinterpret_cast<Slot*>(temporary), std::move(_slots[i]));
				std::destroy_at(_slots + i);
				std::construct_at(_slots + i, std::move(_slots[target]));
				std::destroy_at(_slots + target);
				std::construct_at(_slots + target, std::move(*spare));
				std::destroy_at(spare);
				i--;
			}
			_growthLeft = growthLimit(_capacity) - _size;
		}

		void destroyAndFree() noexcept
		{
			if (_capacity == 0) {
				return;
			}
			if constexpr (!std::is_trivially_destructible_v<Slot>) {
				for (std::size_t i = 0; i < _capacity; i++) {
					if (isFull(_ctrl[i])) {
						std::destroy_at(_slots + i);
					}
				}
			}
			freeBlock(_ctrl, _capacity);
		}

		void resetToEmpty() noexcept
		{
			_ctrl = const_cast<std::int8_t*>(Implementation::HashTable::EmptyGroup);
			_slots = nullptr;
			_size = 0;
			_capacity = 0;
			_growthLeft = 0;
		}

		// Never written while the map is empty: every write path allocates first.
		std::int8_t* _ctrl = const_cast<std::int8_t*>(Implementation::HashTable::EmptyGroup);
		Slot* _slots = nullptr;
		std::size_t _size = 0;
		std::size_t _capacity = 0;
		std::size_t _growthLeft = 0;
		[[no_unique_address]] Hash _hash{};
		[[no_unique_address]] KeyEqual _equal{};
	};
}
