#pragma once

// Vorn::StaticHashMap: a small map with a fixed number of slots and no heap storage of its own,
// for caches whose size is known in advance (shader attributes, uniforms, uniform blocks).
//
// Collisions are resolved by open addressing with per-slot forward links: `_firstDelta[b]` leads
// from home bucket b to the first slot of its overflow chain, `_nextDelta[s]` from the occupant of
// slot s to the next slot of the same chain. Elements are only ever added, so a value keeps its
// slot, and references to it stay valid, for the map's whole life.
//
// A full map logs "FATAL_ASSERT(_size < Capacity)" and refuses the insertion: the caller gets a
// reference to a scratch value kept beside the slots, which lookups never find and the next refused
// insertion replaces. Nothing is written outside the map's arrays.

#include "Shared/Base/Log.h"
#include "Vorn/Base/HashFunctions.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Vorn
{
	/** The hash stored in an empty slot. A key that hashes to it is stored under `NullHash >> 1` instead. */
	inline constexpr hash_t NullHash = 0xFFFFFFFFu;

	namespace Implementation
	{
		/** Test seam: lets tests read the links and hashes. Defined only by tests. */
		struct StaticHashMapInspector;
	}

	template<class K, class T, std::uint32_t Capacity, class HashFunc = xxHash32Func>
	class StaticHashMap
	{
		static_assert(Capacity > 0, "A static hash map needs at least one slot");
		static_assert(Capacity <= 256, "Links between slots are 8-bit distances");

		// Text keys may be looked up with views and literals. Fixed-size keys are converted to K
		// first: hashing a narrower integer's bytes would give another hash.
		template<class Q>
		static constexpr bool IsOtherKey = !ByteHashable<K> && !std::is_same_v<std::remove_cvref_t<Q>, K>
			&& requires(const K& k, const Q& q) { HashFunc{}(q); k == q; K(q); };

	public:
		struct Node;

		StaticHashMap() noexcept
		{
			for (std::uint32_t i = 0; i < Capacity; i++) {
				_firstDelta[i] = 0;
				_nextDelta[i] = 0;
				_hashes[i] = NullHash;
			}
		}

		StaticHashMap(const StaticHashMap& other) : _size(other._size)
		{
			copyLinks(other);
			for (std::uint32_t i = 0; i < Capacity; i++) {
				if (_hashes[i] != NullHash) {
					std::construct_at(node(i), *other.node(i));
				}
			}
		}

		StaticHashMap(StaticHashMap&& other) noexcept : _size(other._size)
		{
			copyLinks(other);
			for (std::uint32_t i = 0; i < Capacity; i++) {
				if (_hashes[i] != NullHash) {
					std::construct_at(node(i), std::move(*other.node(i)));
				}
			}
		}

		StaticHashMap& operator=(const StaticHashMap&) = delete;
		StaticHashMap& operator=(StaticHashMap&&) = delete;

		~StaticHashMap()
		{
			if constexpr (!std::is_trivially_destructible_v<Node>) {
				for (std::uint32_t i = 0; i < Capacity; i++) {
					if (_hashes[i] != NullHash) {
						std::destroy_at(node(i));
					}
				}
				if (_overflowUsed) {
					std::destroy_at(node(Capacity));
				}
			}
		}

		std::uint32_t size() const noexcept { return _size; }
		bool empty() const noexcept { return _size == 0; }

		/** Removes every element; the map is as new afterwards. */
		void clear() noexcept
		{
			for (std::uint32_t i = 0; i < Capacity; i++) {
				if (_hashes[i] != NullHash) {
					std::destroy_at(node(i));
				}
				_firstDelta[i] = 0;
				_nextDelta[i] = 0;
				_hashes[i] = NullHash;
			}
			_size = 0;
		}

		/** Visits the occupied slots in slot order (0 up to the capacity); an element is a key and a value. */
		template<bool Const>
		class Iterator
		{
			using Map = std::conditional_t<Const, const StaticHashMap, StaticHashMap>;
			using Element = std::conditional_t<Const, const Node, Node>;

		public:
			using iterator_category = std::forward_iterator_tag;
			using value_type = Node;
			using difference_type = std::ptrdiff_t;
			using pointer = Element*;
			using reference = Element&;

			Iterator() noexcept : _map(nullptr), _slot(Capacity) {}
			Iterator(Map* map, std::uint32_t slot) noexcept : _map(map), _slot(slot) { skipEmpty(); }

			Element& operator*() const noexcept { return *_map->node(_slot); }
			Element* operator->() const noexcept { return _map->node(_slot); }
			Iterator& operator++() noexcept
			{
				_slot++;
				skipEmpty();
				return *this;
			}
			Iterator operator++(int) noexcept
			{
				Iterator previous = *this;
				++*this;
				return previous;
			}
			bool operator==(const Iterator& other) const noexcept { return _slot == other._slot; }
			bool operator!=(const Iterator& other) const noexcept { return _slot != other._slot; }

		private:
			void skipEmpty() noexcept
			{
				while (_slot < Capacity && _map->_hashes[_slot] == NullHash) {
					_slot++;
				}
			}

			Map* _map;
			std::uint32_t _slot;
		};

		Iterator<false> begin() noexcept { return Iterator<false>(this, 0); }
		Iterator<false> end() noexcept { return Iterator<false>(this, Capacity); }
		Iterator<true> begin() const noexcept { return Iterator<true>(this, 0); }
		Iterator<true> end() const noexcept { return Iterator<true>(this, Capacity); }

		/** The value of `key`, or null when absent. */
		T* find(const K& key) noexcept { return findValue(key); }
		const T* find(const K& key) const noexcept { return const_cast<StaticHashMap*>(this)->findValue(key); }
		template<class Q> requires IsOtherKey<Q>
		T* find(const Q& key) noexcept { return findValue(key); }
		template<class Q> requires IsOtherKey<Q>
		const T* find(const Q& key) const noexcept { return const_cast<StaticHashMap*>(this)->findValue(key); }

		/** The value of `key`, adding a value-initialised one when absent. */
		T& operator[](const K& key) { return findOrAdd(key); }
		template<class Q> requires IsOtherKey<Q>
		T& operator[](const Q& key) { return findOrAdd(key); }

		/** The value of `key`, adding one constructed from `args` when absent (`args` are unused otherwise). */
		template<class... Args>
		T& emplace(const K& key, Args&&... args) { return findOrAdd(key, std::forward<Args>(args)...); }
		template<class Q, class... Args> requires IsOtherKey<Q>
		T& emplace(const Q& key, Args&&... args) { return findOrAdd(key, std::forward<Args>(args)...); }

	private:
		friend struct Implementation::StaticHashMapInspector;

	public:
		/** One element: the key and its value. */
		struct Node
		{
			K key;
			T value;

			template<class Q, class... Args>
			Node(const Q& k, Args&&... args) : key(k), value(std::forward<Args>(args)...)
			{
			}
			Node(const Node&) = default;
			Node(Node&&) = default;
		};

	private:

		static constexpr std::uint32_t NotFound = ~std::uint32_t(0);

		Node* node(std::uint32_t index) noexcept { return std::launder(reinterpret_cast<Node*>(_nodes)) + index; }
		const Node* node(std::uint32_t index) const noexcept { return std::launder(reinterpret_cast<const Node*>(_nodes)) + index; }

		void copyLinks(const StaticHashMap& other) noexcept
		{
			for (std::uint32_t i = 0; i < Capacity; i++) {
				_firstDelta[i] = other._firstDelta[i];
				_nextDelta[i] = other._nextDelta[i];
				_hashes[i] = other._hashes[i];
			}
		}

		/** The key's hash, moved off `NullHash` so that no stored key looks like an empty slot. */
		template<class Q>
		static hash_t hashOf(const Q& key) noexcept
		{
			hash_t hash = hash_t(HashFunc{}(key));
			return hash == NullHash ? NullHash >> 1 : hash;
		}

		template<class Q>
		bool matches(std::uint32_t index, hash_t hash, const Q& key) const noexcept
		{
			return _hashes[index] == hash && node(index)->key == key;
		}

		/**
			Walks the home bucket's chain. Returns the slot holding the key, or NotFound with `link`
			set to where a new slot would be linked from: `home` itself when the home slot is free,
			otherwise the last slot of the chain, or `home` with `linkIsFirst` when there is no chain yet.
		*/
		template<class Q>
		std::uint32_t lookup(const Q& key, hash_t hash, std::uint32_t& link, bool& linkIsFirst) const noexcept
		{
			std::uint32_t home = hash % Capacity;
			link = home;
			linkIsFirst = false;
			if (_hashes[home] == NullHash) {
				return NotFound;
			}
			if (matches(home, hash, key)) {
				return home;
			}
			if (_firstDelta[home] == 0) {
				linkIsFirst = true;
				return NotFound;
			}
			std::uint32_t i = (home + _firstDelta[home]) % Capacity;
			while (true) {
				if (matches(i, hash, key)) {
					return i;
				}
				if (_nextDelta[i] == 0) {
					link = i;
					return NotFound;
				}
				i = (i + _nextDelta[i]) % Capacity;
			}
		}

		template<class Q>
		T* findValue(const Q& key) noexcept
		{
			std::uint32_t link;
			bool linkIsFirst;
			std::uint32_t index = lookup(key, hashOf(key), link, linkIsFirst);
			return index == NotFound ? nullptr : &node(index)->value;
		}

		template<class Q, class... Args>
		T& findOrAdd(const Q& key, Args&&... args)
		{
			hash_t hash = hashOf(key);
			std::uint32_t link;
			bool linkIsFirst;
			std::uint32_t index = lookup(key, hash, link, linkIsFirst);
			if (index != NotFound) {
				return node(index)->value;
			}
			if (_hashes[link] == NullHash) {
				return emplaceNode(link, hash, key, std::forward<Args>(args)...);
			}
			std::uint32_t target = linearSearch(link + 1, hash, key);
			if (_hashes[target] != NullHash) {
				if (matches(target, hash, key)) {
					return node(target)->value;
				}
				// Full: the node checks log and refuse; no link may point at another bucket's slot.
				return emplaceNode(target, hash, key, std::forward<Args>(args)...);
			}
			std::uint8_t delta = std::uint8_t(calcNewDelta(link, target));
			if (linkIsFirst) {
				_firstDelta[link] = delta;
			} else {
				_nextDelta[link] = delta;
			}
			return emplaceNode(target, hash, key, std::forward<Args>(args)...);
		}

		/**
			The first slot from `start` on, wrapping, that is free or holds the key; `start` itself
			(taken modulo Capacity) when there is none.
		*/
		template<class Q>
		std::uint32_t linearSearch(std::uint32_t start, hash_t hash, const Q& key) const noexcept
		{
			start %= Capacity;
			std::uint32_t i = start;
			do {
				if (_hashes[i] == NullHash || matches(i, hash, key)) {
					return i;
				}
				i = (i + 1) % Capacity;
			} while (i != start);
			return start;
		}

		/** The forward distance from slot `from` to slot `to`. */
		static std::uint32_t calcNewDelta(std::uint32_t from, std::uint32_t to) noexcept
		{
			std::uint32_t delta = (to >= from ? to - from : to + Capacity - from);
			HX_FATAL_ASSERT(delta < 256);
			return delta;
		}

		template<class Q>
		T& addNode(std::uint32_t index, hash_t hash, const Q& key)
		{
			HX_FATAL_ASSERT(_size < Capacity);
			HX_FATAL_ASSERT(_hashes[index] == NullHash);
			if (_size >= Capacity || _hashes[index] != NullHash) [[unlikely]] {
				return refuse(key);
			}
			return constructNode(index, hash, key);
		}

		template<class Q, class... Args>
		T& emplaceNode(std::uint32_t index, hash_t hash, const Q& key, Args&&... args)
		{
			if constexpr (sizeof...(Args) == 0) {
				return addNode(index, hash, key);
			} else {
				HX_FATAL_ASSERT(_size < Capacity);
				HX_FATAL_ASSERT(_hashes[index] == NullHash);
				if (_size >= Capacity || _hashes[index] != NullHash) [[unlikely]] {
					return refuse(key, std::forward<Args>(args)...);
				}
				return constructNode(index, hash, key, std::forward<Args>(args)...);
			}
		}

		template<class Q, class... Args>
		T& constructNode(std::uint32_t index, hash_t hash, const Q& key, Args&&... args)
		{
			Node* created = std::construct_at(node(index), key, std::forward<Args>(args)...);
			_hashes[index] = hash;
			_size++;
			return created->value;
		}

		/** A refused insertion: the value lives in the scratch node until the next refusal or the map's end. */
		template<class Q, class... Args>
		T& refuse(const Q& key, Args&&... args)
		{
			if (_overflowUsed) {
				std::destroy_at(node(Capacity));
			}
			Node* created = std::construct_at(node(Capacity), key, std::forward<Args>(args)...);
			_overflowUsed = true;
			return created->value;
		}

		std::uint32_t _size = 0;
		bool _overflowUsed = false;
		std::uint8_t _firstDelta[Capacity];
		std::uint8_t _nextDelta[Capacity];
		hash_t _hashes[Capacity];
		// Capacity slots, then the scratch node of refused insertions.
		alignas(Node) unsigned char _nodes[(Capacity + 1) * sizeof(Node)];
	};
}
