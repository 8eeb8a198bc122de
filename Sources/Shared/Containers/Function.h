#pragma once

// Function<R(Args...)>: an owning callable in four words.
//
//   words 0-1  storage: a callable that needs no destruction (trivially copyable, at most 16 bytes,
//              aligned to at most 8) lives here; for any other callable word 0 points at a heap
//              copy of it and word 1 is the routine that destroys it (called with the Function's
//              address)
//   word 2     call routine of a heap-held callable, else null
//   word 3     call routine of an inline callable, else null
//
// Both call routines receive the Function's own address (its storage) and the arguments. A move
// copies the four words; a heap-held callable then belongs to the destination alone (the source's
// word 2 is cleared, making it empty), while an inline one stays callable in both.

#include "Shared/Base/Log.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace Haxel::Containers
{
	template<class Signature>
	class Function;

	template<class R, class... Args>
	class Function<R(Args...)>
	{
		using Call = R (*)(void* self, Args... args);
		using Destroy = void (*)(Function* self);

		template<class F>
		static constexpr bool FitsInline = std::is_trivially_copyable_v<F> && sizeof(F) <= 16 && alignof(F) <= 8;

	public:
		/** Empty. */
		constexpr Function() noexcept : _storage{}, _heapCall(nullptr), _inlineCall(nullptr) {}
		constexpr Function(std::nullptr_t) noexcept : Function() {}

		/** Holds a copy of (or takes over) `callable`; a null function pointer gives an empty Function. */
		template<class F, class D = std::decay_t<F>,
			class = std::enable_if_t<!std::is_same_v<D, Function> && !std::is_same_v<D, std::nullptr_t> && std::is_invocable_r_v<R, D&, Args...>>>
		Function(F&& callable) noexcept : Function()
		{
			// A function named directly is never null; only a pointer held in a variable may be.
			if constexpr (std::is_pointer_v<D> && !std::is_function_v<std::remove_reference_t<F>>) {
				if (callable == nullptr) {
					return;
				}
			}
			if constexpr (FitsInline<D>) {
				new (_storage.bytes) D(std::forward<F>(callable));
				_inlineCall = &callInline<D>;
			} else {
				_storage.heap.callable = new D(std::forward<F>(callable));
				_storage.heap.destroy = &destroyHeap<D>;
				_heapCall = &callHeap<D>;
			}
		}

		Function(const Function&) = delete;
		Function& operator=(const Function&) = delete;

		Function(Function&& other) noexcept : _storage(other._storage), _heapCall(other._heapCall), _inlineCall(other._inlineCall)
		{
			other.giveUpHeapCallable();
		}

		Function& operator=(Function&& other) noexcept
		{
			if (this != &other) {
				destroy();
				_storage = other._storage;
				_heapCall = other._heapCall;
				_inlineCall = other._inlineCall;
				other.giveUpHeapCallable();
			}
			return *this;
		}

		Function& operator=(std::nullptr_t) noexcept
		{
			return *this = Function();
		}

		template<class F, class D = std::decay_t<F>,
			class = std::enable_if_t<!std::is_same_v<D, Function> && !std::is_same_v<D, std::nullptr_t> && std::is_invocable_r_v<R, D&, Args...>>>
		Function& operator=(F&& callable) noexcept
		{
			return *this = Function(std::forward<F>(callable));
		}

		~Function()
		{
			destroy();
		}

		/** True when a callable is held. */
		explicit operator bool() const noexcept { return _inlineCall != nullptr || _heapCall != nullptr; }
		bool operator==(std::nullptr_t) const noexcept { return !bool(*this); }

		/**
			Calls the held callable. Callers test for emptiness first: calling an empty Function logs at the
			Assert level and returns a value-initialised result (it aborts when R cannot be made that way).
		*/
		R operator()(Args... args) const
		{
			Call call = (_inlineCall != nullptr ? _inlineCall : _heapCall);
			if (call == nullptr) [[unlikely]] {
				return callEmpty();
			}
			return call(const_cast<Function*>(this), std::forward<Args>(args)...);
		}

	private:
		struct Heap
		{
			void* callable;
			Destroy destroy;
		};

		union Storage
		{
			alignas(8) unsigned char bytes[16];
			Heap heap;
		};

		template<class D>
		static R callInline(void* self, Args... args)
		{
			D& callable = *std::launder(reinterpret_cast<D*>(static_cast<Function*>(self)->_storage.bytes));
			if constexpr (std::is_void_v<R>) {
				callable(std::forward<Args>(args)...);
			} else {
				return callable(std::forward<Args>(args)...);
			}
		}

		template<class D>
		static R callHeap(void* self, Args... args)
		{
			D& callable = *static_cast<D*>(static_cast<Function*>(self)->_storage.heap.callable);
			if constexpr (std::is_void_v<R>) {
				callable(std::forward<Args>(args)...);
			} else {
				return callable(std::forward<Args>(args)...);
			}
		}

		template<class D>
		static void destroyHeap(Function* self)
		{
			delete static_cast<D*>(self->_storage.heap.callable);
		}

		static R callEmpty()
		{
			if constexpr (std::is_void_v<R>) {
				HX_LOG_AT(Assert, "Cannot call an empty function");
			} else if constexpr (std::is_default_constructible_v<R>) {
				HX_LOG_AT(Assert, "Cannot call an empty function");
				return R();
			} else {
				LOGF("Cannot call an empty function");
				std::abort();
			}
		}

		/** After the words were copied elsewhere: a heap-held callable now belongs to the copy (an inline one has no heap call routine). */
		void giveUpHeapCallable() noexcept
		{
			_heapCall = nullptr;
		}

		void destroy() noexcept
		{
			if (_inlineCall == nullptr && _heapCall != nullptr) {
				_storage.heap.destroy(this);
			}
		}

		Storage _storage;
		Call _heapCall;
		Call _inlineCall;
	};
}
