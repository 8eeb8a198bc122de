#pragma once

#include <utility>

namespace Haxel::Containers
{
	/** Two values of possibly different types: the first, then the second. */
	template<class F, class S>
	struct Pair
	{
		F first;
		S second;

		constexpr bool operator==(const Pair&) const = default;
	};

	template<class F, class S>
	Pair(F, S) -> Pair<F, S>;
}
