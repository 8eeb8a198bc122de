#pragma once

// SmallVector<T, N>: a vector with inline room for N elements, handled through the size-independent
// SmallVectorImpl<T> (the type functions take by reference).
//
// Layout: data pointer, size, capacity, then the inline storage. The counters are 32-bit for
// elements of 4 bytes or more and 64-bit for smaller ones, so the inline storage starts 16 or 24
// bytes into the object. A vector is small exactly while data points at its own inline storage;
// heap blocks come from malloc and never get that address.
//
// Growth takes max(2 * capacity + 1, needed) elements; trivially copyable contents move as bytes
// (realloc once on the heap), others are move-constructed one by one. A vector that cannot grow
// logs "Out of memory allocating {} bytes for Containers::SmallVector" and aborts the process:
// callers never see a failed growth.
//
// Not thread-safe: one thread at a time.

#include "Shared/Base/Log.h"
#include "Shared/Containers/ArrayView.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Haxel::Containers
{
	/** Logs "Out of memory allocating {bytes} bytes for Containers::SmallVector" at the Fatal level and aborts. */
	[[noreturn]] void reportOutOfMemory(std::size_t bytes);

	/** Data pointer and counters shared by every SmallVector whose counters are `Size`. */
	template<class Size>
	class SmallVectorBase
	{
	public:
		std::size_t size() const noexcept { return _size; }
		std::size_t capacity() const noexcept { return _capacity; }
		bool empty() const noexcept { return _size == 0; }
		/** The largest capacity the counters can express. */
		static constexpr std::size_t max_size() noexcept { return std::numeric_limits<Size>::max(); }

	protected:
		SmallVectorBase(void* firstElement, std::size_t capacity) noexcept : _data(firstElement), _size(0), _capacity(Size(capacity)) {}
		~SmallVectorBase() = default;

		/** max(2 * capacity + 1, minimum) within max_size(); aborts when `minimum` is beyond it. */
		static std::size_t grownCapacity(std::size_t minimum, std::size_t capacity, std::size_t elementSize);

		/**
			A malloc'ed block for the grown capacity (stored in `newCapacity`), never at `firstElement`;
			aborts when it cannot be had. The caller moves the elements and installs the block.
		*/
		void* allocateForGrowth(void* firstElement, std::size_t minimum, std::size_t elementSize, std::size_t& newCapacity);

		/** Grows storage of trivially copyable elements: malloc and copy while small, realloc on the heap. */
		void growTrivial(void* firstElement, std::size_t minimum, std::size_t elementSize);

		void setSize(std::size_t size) noexcept { _size = Size(size); }
		void setStorage(void* data, std::size_t capacity) noexcept
		{
			_data = data;
			_capacity = Size(capacity);
		}

		void* _data;
		Size _size;
		Size _capacity;
	};

	extern template class SmallVectorBase<std::uint32_t>;
	extern template class SmallVectorBase<std::uint64_t>;

	/** Counter type of small vectors of T. */
	template<class T>
	using SmallVectorSizeType = std::conditional_t<(sizeof(T) < 4), std::uint64_t, std::uint32_t>;

	/** Where the inline storage of a SmallVector of T starts: right after the header, aligned for T. */
	template<class T>
	struct SmallVectorLayout
	{
		alignas(SmallVectorBase<SmallVectorSizeType<T>>) char header[sizeof(SmallVectorBase<SmallVectorSizeType<T>>)];
		alignas(T) char firstElement[sizeof(T)];
	};

	/**
		The operations of every SmallVector of T, whatever its inline count. Functions take this type by
		reference; only SmallVector creates and destroys it.
	*/
	template<class T>
	class SmallVectorImpl : public SmallVectorBase<SmallVectorSizeType<T>>
	{
		using Base = SmallVectorBase<SmallVectorSizeType<T>>;
		static constexpr bool TriviallyCopyable = std::is_trivially_copyable_v<T>;
		/** Small plain values are copied before the vector grows instead of being found again in it. */
		static constexpr bool CopiedFirst = TriviallyCopyable && sizeof(T) <= 2 * sizeof(void*);

		static_assert(alignof(T) <= alignof(std::max_align_t), "heap blocks come from malloc");

	public:
		using value_type = T;
		using size_type = std::size_t;
		using difference_type = std::ptrdiff_t;
		using reference = T&;
		using const_reference = const T&;
		using pointer = T*;
		using const_pointer = const T*;
		using iterator = T*;
		using const_iterator = const T*;

		SmallVectorImpl(const SmallVectorImpl&) = delete;

		T* data() noexcept { return static_cast<T*>(this->_data); }
		const T* data() const noexcept { return static_cast<const T*>(this->_data); }
		T* begin() noexcept { return data(); }
		const T* begin() const noexcept { return data(); }
		T* end() noexcept { return data() + this->size(); }
		const T* end() const noexcept { return data() + this->size(); }

		/** Unchecked element access; the caller keeps `i` below size(). */
		T& operator[](std::size_t i) noexcept { return data()[i]; }
		const T& operator[](std::size_t i) const noexcept { return data()[i]; }
		T& front() noexcept { return data()[0]; }
		const T& front() const noexcept { return data()[0]; }
		T& back() noexcept { return end()[-1]; }
		const T& back() const noexcept { return end()[-1]; }

		/** A view of the elements (of const elements for a const vector). */
		template<class U, class = std::enable_if_t<std::is_convertible_v<T*, U*> && sizeof(U) == sizeof(T)>>
		operator ArrayView<U>() noexcept
		{
			return ArrayView<U>(data(), this->size());
		}
		template<class U, class = std::enable_if_t<std::is_convertible_v<const T*, U*> && sizeof(U) == sizeof(T)>>
		operator ArrayView<U>() const noexcept
		{
			return ArrayView<U>(data(), this->size());
		}

		/** True while the elements live in the inline storage. */
		bool isSmall() const noexcept { return this->_data == firstElement(); }

		/** Destroys all elements (last to first); the storage stays. */
		void clear() noexcept
		{
			destroyRange(begin(), end());
			this->setSize(0);
		}

		/** Removes the last element; on an empty vector logs and does nothing. */
		void pop_back() noexcept
		{
			HX_ASSERT(!this->empty(), , "Cannot remove an element from an empty vector");
			this->setSize(this->size() - 1);
			end()->~T();
		}

		/**
			Removes every element for which `remove(element)` is true by moving the last element into its
			place (that element is looked at next), so the others do not keep their order; returns how many
			went. `remove` may change the element it is given, not the vector.
		*/
		template<class Predicate>
		std::size_t eraseUnorderedIf(Predicate&& remove)
		{
			std::size_t removed = 0;
			for (std::size_t i = 0; i < this->size();) {
				if (!remove((*this)[i])) {
					i++;
					continue;
				}
				if (i + 1 < this->size()) {
					(*this)[i] = std::move(back());
				}
				pop_back();
				removed++;
			}
			return removed;
		}

		/** Copies `value` to the end; `value` may be an element of this vector. */
		void push_back(const T& value) { pushOne<false>(&value); }

		/** Moves `value` to the end; `value` may be an element of this vector. */
		void push_back(T&& value) { pushOne<true>(&value); }

		/**
			Constructs an element at the end from `args`. When full, the new block is allocated and the
			element constructed in it before the old elements move, so arguments may refer to them.
		*/
		template<class... Args>
		T& emplace_back(Args&&... args)
		{
			std::size_t size = this->size();
			if (size < this->capacity()) [[likely]] {
				T* slot = construct(data() + size, std::forward<Args>(args)...);
				this->setSize(size + 1);
				return *slot;
			}
			std::size_t newCapacity;
			T* block = static_cast<T*>(this->allocateForGrowth(firstElement(), this->size() + 1, sizeof(T), newCapacity));
			T* slot = construct(block + this->size(), std::forward<Args>(args)...);
			moveElementsTo(block);
			replaceStorage(block, newCapacity);
			this->setSize(this->size() + 1);
			return *slot;
		}

		/** Copies [first, last) to the end; a run of this vector's own elements is allowed. */
		template<class It, class = std::enable_if_t<std::is_convertible_v<typename std::iterator_traits<It>::iterator_category, std::forward_iterator_tag>>>
		void append(It first, It last)
		{
			std::size_t count = std::size_t(std::distance(first, last));
			if (this->size() + count > this->capacity()) {
				if constexpr (std::is_pointer_v<It> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<It>>, T>) {
					const T* source = growKeeping(first, this->size() + count);
					first = const_cast<It>(source);
					last = first + count;
				} else {
					grow(this->size() + count);
				}
			}
			std::uninitialized_copy(first, last, end());
			this->setSize(this->size() + count);
		}

		/** Appends `count` copies of `value`; `value` may be an element of this vector. */
		void append(std::size_t count, const T& value)
		{
			const T* source = &value;
			if (this->size() + count > this->capacity()) {
				source = growKeeping(source, this->size() + count);
			}
			std::uninitialized_fill_n(end(), count, *source);
			this->setSize(this->size() + count);
		}

		void append(std::initializer_list<T> values) { append(values.begin(), values.end()); }
		void append(ArrayView<const T> values) { append(values.begin(), values.end()); }

		/** Grows the storage to max(2 * capacity + 1, minimum) elements. */
		void grow(std::size_t minimum = 0)
		{
			if constexpr (TriviallyCopyable) {
				this->growTrivial(firstElement(), minimum, sizeof(T));
			} else {
				std::size_t newCapacity;
				T* block = static_cast<T*>(this->allocateForGrowth(firstElement(), minimum, sizeof(T), newCapacity));
				moveElementsTo(block);
				replaceStorage(block, newCapacity);
			}
		}

		/** Capacity at least `count`. */
		void reserve(std::size_t count)
		{
			if (this->capacity() < count) {
				grow(count);
			}
		}

		/** Destroys the elements past `count` or value-initialises new ones up to it. */
		void resize(std::size_t count)
		{
			if (count < this->size()) {
				destroyRange(begin() + count, end());
			} else if (count > this->size()) {
				reserve(count);
				for (T* p = end(); p != begin() + count; p++) {
					new (p) T();
				}
			}
			this->setSize(count);
		}

		/** As resize(count), new elements copied from `value` (which may be an element of this vector). */
		void resize(std::size_t count, const T& value)
		{
			if (count <= this->size()) {
				resize(count);
			} else {
				append(count - this->size(), value);
			}
		}

		/** Removes the element at `position`, moving the later ones down; returns the element now there. */
		T* erase(const T* position)
		{
			T* p = const_cast<T*>(position);
			std::move(p + 1, end(), p);
			pop_back();
			return p;
		}

		/** Removes [first, last); returns the element now at `first`. */
		T* erase(const T* first, const T* last)
		{
			T* from = const_cast<T*>(first);
			T* newEnd = std::move(const_cast<T*>(last), end(), from);
			destroyRange(newEnd, end());
			this->setSize(std::size_t(newEnd - begin()));
			return from;
		}

		/** Inserts a copy of `value` before `position`; `value` may be an element of this vector. */
		T* insert(const T* position, const T& value) { return insertOne<false>(position, &value); }
		/** Inserts `value`, moved, before `position`; `value` may be an element of this vector. */
		T* insert(const T* position, T&& value) { return insertOne<true>(position, &value); }

		SmallVectorImpl& operator=(const SmallVectorImpl& other)
		{
			if (this == &other) {
				return *this;
			}
			std::size_t otherSize = other.size();
			std::size_t currentSize = this->size();
			if (currentSize >= otherSize) {
				T* newEnd = std::copy(other.begin(), other.end(), begin());
				destroyRange(newEnd, end());
				this->setSize(otherSize);
				return *this;
			}
			if (this->capacity() < otherSize) {
				clear();
				currentSize = 0;
				grow(otherSize);
			} else {
				std::copy(other.begin(), other.begin() + currentSize, begin());
			}
			std::uninitialized_copy(other.begin() + currentSize, other.end(), begin() + currentSize);
			this->setSize(otherSize);
			return *this;
		}

		/**
			A heap source hands over its block and is left small, empty and with capacity 0; a small
			source has its elements moved over one by one, then destroyed (its capacity stays).
		*/
		SmallVectorImpl& operator=(SmallVectorImpl&& other)
		{
			if (this == &other) {
				return *this;
			}
			if (!other.isSmall()) {
				destroyRange(begin(), end());
				if (!isSmall()) {
					std::free(this->_data);
				}
				this->_data = other._data;
				this->_size = other._size;
				this->_capacity = other._capacity;
				other._data = other.firstElement();
				other._size = 0;
				other._capacity = 0;
				return *this;
			}
			std::size_t otherSize = other.size();
			std::size_t currentSize = this->size();
			if (currentSize >= otherSize) {
				T* newEnd = std::move(other.begin(), other.end(), begin());
				destroyRange(newEnd, end());
				this->setSize(otherSize);
				other.clear();
				return *this;
			}
			if (this->capacity() < otherSize) {
				clear();
				currentSize = 0;
				grow(otherSize);
			} else {
				std::move(other.begin(), other.begin() + currentSize, begin());
			}
			std::uninitialized_move(other.begin() + currentSize, other.end(), begin() + currentSize);
			this->setSize(otherSize);
			other.clear();
			return *this;
		}

		bool operator==(const SmallVectorImpl& other) const
		{
			return this->size() == other.size() && std::equal(begin(), end(), other.begin());
		}

	protected:
		explicit SmallVectorImpl(std::size_t inlineCapacity) noexcept : Base(firstElementOf(this), inlineCapacity) {}

		/** Frees the heap block; the elements are destroyed by SmallVector's destructor. */
		~SmallVectorImpl()
		{
			if (!isSmall()) {
				std::free(this->_data);
			}
		}

		static void destroyRange(T* first, T* last) noexcept
		{
			if constexpr (!std::is_trivially_destructible_v<T>) {
				while (last != first) {
					--last;
					last->~T();
				}
			}
		}

	private:
		static void* firstElementOf(const SmallVectorImpl* self) noexcept
		{
			return const_cast<char*>(reinterpret_cast<const char*>(self)) + offsetof(SmallVectorLayout<T>, firstElement);
		}

		void* firstElement() const noexcept { return firstElementOf(this); }

		template<class... Args>
		static T* construct(T* slot, Args&&... args)
		{
			if constexpr (std::is_constructible_v<T, Args...>) {
				return new (slot) T(std::forward<Args>(args)...);
			} else {
				return new (slot) T{std::forward<Args>(args)...};
			}
		}

		bool isLive(const T* p) const noexcept
		{
			auto address = reinterpret_cast<std::uintptr_t>(p);
			return address >= reinterpret_cast<std::uintptr_t>(begin()) && address < reinterpret_cast<std::uintptr_t>(end());
		}

		/** Grows to at least `minimum`; a pointer to a live element comes back pointing at the same index. */
		const T* growKeeping(const T* p, std::size_t minimum)
		{
			if (isLive(p)) {
				std::size_t index = std::size_t(p - begin());
				grow(minimum);
				return begin() + index;
			}
			grow(minimum);
			return p;
		}

		/** Moves the live elements into `block`, then destroys the moved-from ones last to first. */
		void moveElementsTo(T* block)
		{
			if constexpr (TriviallyCopyable) {
				if (this->size() != 0) {
					std::memcpy(static_cast<void*>(block), this->_data, this->size() * sizeof(T));
				}
			} else {
				std::uninitialized_move(begin(), end(), block);
				destroyRange(begin(), end());
			}
		}

		void replaceStorage(T* block, std::size_t capacity) noexcept
		{
			if (!isSmall()) {
				std::free(this->_data);
			}
			this->setStorage(block, capacity);
		}

		/** Stores `*value` at the end, moved when `Move`; `value` may point at an element of this vector. */
		template<bool Move>
		void pushOne(const T* value)
		{
			if constexpr (CopiedFirst) {
				// A copy taken before growing needs no address checks and stays in a register.
				const T copy = *value;
				std::size_t size = this->size();
				if (size == this->capacity()) [[unlikely]] {
					grow(size + 1);
				}
				new (data() + size) T(copy);
				this->setSize(size + 1);
			} else {
				if (this->size() == this->capacity()) [[unlikely]] {
					value = growKeeping(value, this->size() + 1);
				}
				std::size_t size = this->size();
				if constexpr (Move) {
					new (data() + size) T(std::move(*const_cast<T*>(value)));
				} else {
					new (data() + size) T(*value);
				}
				this->setSize(size + 1);
			}
		}

		template<bool Move>
		T* insertOne(const T* position, const T* value)
		{
			if (position == end()) {
				pushOne<Move>(value);
				return end() - 1;
			}
			std::size_t index = std::size_t(position - begin());
			if (this->size() == this->capacity()) {
				value = growKeeping(value, this->size() + 1);
			}
			T* p = begin() + index;
			new (end()) T(std::move(back()));
			std::move_backward(p, end() - 1, end());
			this->setSize(this->size() + 1);
			// A value among the shifted elements moved up by one.
			if (reinterpret_cast<std::uintptr_t>(value) >= reinterpret_cast<std::uintptr_t>(p) && isLive(value)) {
				value++;
			}
			if constexpr (Move) {
				*p = std::move(*const_cast<T*>(value));
			} else {
				*p = *value;
			}
			return p;
		}
	};

	/** Inline storage of a SmallVector: room for N elements, aligned for T. */
	template<class T, std::size_t N>
	struct SmallVectorStorage
	{
		alignas(T) unsigned char _inlineElements[N * sizeof(T)];
	};

	template<class T>
	struct alignas(T) SmallVectorStorage<T, 0>
	{
	};

	/** A vector with inline room for N elements (N may be 0). */
	template<class T, std::size_t N>
	class SmallVector : public SmallVectorImpl<T>, SmallVectorStorage<T, N>
	{
		static_assert(N <= SmallVectorBase<SmallVectorSizeType<T>>::max_size(), "inline capacity beyond the counters");

	public:
		/** Small, empty, capacity N. */
		SmallVector() noexcept : SmallVectorImpl<T>(N) {}

		/** `count` value-initialised elements. */
		explicit SmallVector(std::size_t count) : SmallVector() { this->resize(count); }
		SmallVector(std::size_t count, const T& value) : SmallVector() { this->append(count, value); }

		template<class It, class = std::enable_if_t<std::is_convertible_v<typename std::iterator_traits<It>::iterator_category, std::forward_iterator_tag>>>
		SmallVector(It first, It last) : SmallVector()
		{
			this->append(first, last);
		}

		SmallVector(std::initializer_list<T> values) : SmallVector() { this->append(values.begin(), values.end()); }
		explicit SmallVector(ArrayView<const T> values) : SmallVector() { this->append(values.begin(), values.end()); }

		SmallVector(const SmallVector& other) : SmallVector() { SmallVectorImpl<T>::operator=(other); }
		explicit SmallVector(const SmallVectorImpl<T>& other) : SmallVector() { SmallVectorImpl<T>::operator=(other); }
		SmallVector(SmallVector&& other) noexcept : SmallVector() { SmallVectorImpl<T>::operator=(std::move(other)); }
		SmallVector(SmallVectorImpl<T>&& other) noexcept : SmallVector() { SmallVectorImpl<T>::operator=(std::move(other)); }

		~SmallVector()
		{
			this->destroyRange(this->begin(), this->end());
		}

		SmallVector& operator=(const SmallVector& other)
		{
			SmallVectorImpl<T>::operator=(other);
			return *this;
		}

		SmallVector& operator=(const SmallVectorImpl<T>& other)
		{
			SmallVectorImpl<T>::operator=(other);
			return *this;
		}

		SmallVector& operator=(SmallVector&& other) noexcept
		{
			SmallVectorImpl<T>::operator=(std::move(other));
			return *this;
		}

		SmallVector& operator=(SmallVectorImpl<T>&& other) noexcept
		{
			SmallVectorImpl<T>::operator=(std::move(other));
			return *this;
		}

		SmallVector& operator=(std::initializer_list<T> values)
		{
			this->clear();
			this->append(values.begin(), values.end());
			return *this;
		}
	};
}
