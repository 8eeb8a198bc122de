#pragma once

#include <cstddef>
#include <type_traits>

namespace Haxel::Containers
{
	/** A non-owning run of elements: a pointer to the first one and their count. */
	template<class T>
	class ArrayView
	{
	public:
		constexpr ArrayView() noexcept : _data(nullptr), _size(0) {}
		constexpr ArrayView(std::nullptr_t) noexcept : _data(nullptr), _size(0) {}
		constexpr ArrayView(T* data, std::size_t size) noexcept : _data(data), _size(size) {}
		template<std::size_t N>
		constexpr ArrayView(T (&data)[N]) noexcept : _data(data), _size(N) {}
		/** A view of U converts to a view of T when U* converts to T* and the element sizes agree (adding const). */
		template<class U, class = std::enable_if_t<std::is_convertible_v<U*, T*> && sizeof(U) == sizeof(T)>>
		constexpr ArrayView(ArrayView<U> other) noexcept : _data(other.data()), _size(other.size()) {}

		constexpr T* data() const noexcept { return _data; }
		constexpr std::size_t size() const noexcept { return _size; }
		constexpr bool empty() const noexcept { return _size == 0; }
		constexpr T* begin() const noexcept { return _data; }
		constexpr T* end() const noexcept { return _data + _size; }
		constexpr T& operator[](std::size_t i) const noexcept { return _data[i]; }

		/** Elements [begin, end); the caller keeps begin <= end <= size(). */
		constexpr ArrayView slice(std::size_t begin, std::size_t end) const noexcept { return ArrayView(_data + begin, end - begin); }
		constexpr ArrayView exceptPrefix(std::size_t n) const noexcept { return ArrayView(_data + n, _size - n); }
		constexpr ArrayView prefix(std::size_t n) const noexcept { return ArrayView(_data, n); }

	private:
		T* _data;
		std::size_t _size;
	};

	template<class T>
	ArrayView(T*, std::size_t) -> ArrayView<T>;
	template<class T, std::size_t N>
	ArrayView(T (&)[N]) -> ArrayView<T>;
}
