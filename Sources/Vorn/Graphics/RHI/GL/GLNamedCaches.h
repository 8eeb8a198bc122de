#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringView.h"

#include <cstddef>
#include <utility>

namespace Vorn::RHI::GL
{
	/**
		A material's caches of one kind (uniforms, uniform blocks, a block's members), found by name and
		visited in the slot order of the fixed-capacity map their names were first filed in (see
		assign()). Only as many entries are kept as the program declares, without the names, which the
		program's own uniforms and blocks hold (`NameOf` reads a cache's): every render command holds
		such lists, and a frame of thousands of commands walks them, so a list must not carry the map's
		empty slots. The first `Inline` entries live in the list itself. An entry keeps its place (and
		every pointer to it stays valid) until the list is assigned again or cleared.
	*/
	template<class T, std::size_t Inline, class NameOf>
	class GLNamedCaches
	{
	public:
		/** One entry: its cache, as `.value` like a node of the map it was filed in. */
		struct Node
		{
			T value;
		};

		GLNamedCaches() = default;
		GLNamedCaches(const GLNamedCaches&) = delete;
		GLNamedCaches& operator=(const GLNamedCaches&) = delete;
		GLNamedCaches(GLNamedCaches&&) = default;
		GLNamedCaches& operator=(GLNamedCaches&&) = default;

		std::uint32_t size() const noexcept { return std::uint32_t(_nodes.size()); }
		bool empty() const noexcept { return _nodes.empty(); }
		void clear() noexcept { _nodes.clear(); }

		Node* begin() noexcept { return _nodes.begin(); }
		Node* end() noexcept { return _nodes.end(); }
		const Node* begin() const noexcept { return _nodes.begin(); }
		const Node* end() const noexcept { return _nodes.end(); }

		/** The cache of `name`, or null. */
		T* find(Haxel::Containers::StringView name) noexcept
		{
			for (Node& node : _nodes) {
				if (Haxel::Containers::StringView(NameOf{}(node.value)) == name) {
					return &node.value;
				}
			}
			return nullptr;
		}

		/**
			Replaces the entries with one per element of `filed`, a map of the names (a StaticHashMap,
			which decides what is kept and in which order, and reports what it refuses), in its slot
			order; `make(element.value)` gives each cache.
		*/
		template<class Map, class Make>
		void assign(const Map& filed, Make&& make)
		{
			_nodes.clear();
			_nodes.reserve(filed.size());
			for (const auto& element : filed) {
				_nodes.push_back(Node{make(element.value)});
			}
		}

	private:
		Haxel::Containers::SmallVector<Node, Inline> _nodes;
	};
}
