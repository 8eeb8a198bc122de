#pragma once

// Telling the hooks a handler overrides from those it leaves at their defaults, so that callers can
// skip hooks whose default does nothing. The answer is read from the handler's class with nothing
// but the language's own rules, so every compiler agrees on it:
//
// An interface lists its hooks as `&T::OnSomething` in a static member template HookList<T>().
// Taken on a handler's class, such a pointer belongs to the class whose declaration name lookup
// finds first, which is the interface itself exactly when no class between the two overrides the
// hook. The handler's maker records the result once (the interface's RecordOverrides()); a handler
// that was never recorded counts every hook as overridden, which only costs the calls.

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Vorn::Implementation
{
	/** One bit per hook of an interface, in the order of its hook list; a set bit means overridden. */
	using HookMask = std::uint64_t;
	/** What an unrecorded handler answers: every hook counts as overridden. */
	inline constexpr HookMask AllHooksOverridden = ~HookMask(0);

	/** The class a pointer to member belongs to. */
	template<class Member>
	struct MemberClass;
	template<class Class, class Type>
	struct MemberClass<Type Class::*>
	{
		using Type_ = Class;
	};

	/**
		The hooks of `Interface` that `Handler` (or a class between the two) overrides. The overrides
		must be accessible to the interface, i.e. public.
	*/
	template<class Interface, class Handler>
	constexpr HookMask OverriddenHooks() noexcept
	{
		static_assert(std::is_base_of_v<Interface, Handler>, "the handler must implement the interface");
		constexpr auto hooks = Interface::template HookList<Handler>();
		using List = std::remove_cv_t<decltype(hooks)>;
		return []<std::size_t... I>(std::index_sequence<I...>) {
			return ((HookMask(std::is_same_v<typename MemberClass<std::tuple_element_t<I, List>>::Type_, Interface> ? 0 : 1) << I) | ... | HookMask(0));
		}(std::make_index_sequence<std::tuple_size_v<List>>());
	}

	/** The position of `hook` in the hook list of `Interface`; -1 when it is none of its hooks. */
	template<class Interface, class Hook>
	int HookIndex(Hook hook) noexcept
	{
		static constexpr auto hooks = Interface::template HookList<Interface>();
		using List = std::remove_cv_t<decltype(hooks)>;
		int index = -1;
		[&]<std::size_t... I>(std::index_sequence<I...>) {
			// Pointers to members compare equal exactly when they name the same member; only hooks of
			// the same signature can be the one asked about.
			const auto visit = [&](auto listed, int position) {
				if constexpr (std::is_same_v<decltype(listed), Hook>) {
					if (index < 0 && listed == hook) {
						index = position;
					}
				}
			};
			(visit(std::get<I>(hooks), int(I)), ...);
		}(std::make_index_sequence<std::tuple_size_v<List>>());
		return index;
	}

	/** True when `mask` says `hook`, one of the hooks of `Interface`, is left at its default. */
	template<class Interface, class Hook>
	bool IsDefaultIn(HookMask mask, Hook hook) noexcept
	{
		const int index = HookIndex<Interface>(hook);
		return index >= 0 && (mask & (HookMask(1) << index)) == 0;
	}
}
