// Drives the actors' broad-phase tree with arbitrary operations whose numbers are raw float bits, so
// that NaN, infinities, huge and inverted boxes reach every path. After every operation the tree must
// pass its own validation, every stored box must still cover its actor's box, and a query must report
// exactly the leaves whose stored boxes overlap it. Any crash, sanitizer report, hang or trap is a
// fault of the tree.
//
// Input: a run of operations, each a selector byte (its value modulo 4) and its arguments:
//   0 create:  box (4 floats: left, top, right, bottom)
//   1 move:    slot byte, box, displacement (2 floats)
//   2 destroy: slot byte
//   3 query:   box
// Floats are 4 little-endian bytes; a slot byte picks a live proxy modulo their count. An operation
// cut short by the end of the input is dropped.

#include <Zelk2/Actors/DynamicTree.h>

#include "Support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

using Vorn::AABBf;
using Zelk2::Collisions::DynamicTree;

namespace
{
	/** Enough leaves for several levels of the tree and a growth of its array, few enough to stay fast. */
	constexpr std::size_t MaxLive = 300;

	class Input
	{
	public:
		Input(const std::uint8_t* data, std::size_t size) : _data(data), _size(size), _at(0) {}

		bool Byte(std::uint8_t& value)
		{
			if (_at >= _size) {
				return false;
			}
			value = _data[_at++];
			return true;
		}

		bool Float(float& value)
		{
			if (_size - _at < sizeof(float)) {
				return false;
			}
			std::memcpy(&value, _data + _at, sizeof(float));
			_at += sizeof(float);
			return true;
		}

		bool Box(AABBf& box)
		{
			return Float(box.L) && Float(box.T) && Float(box.R) && Float(box.B);
		}

	private:
		const std::uint8_t* _data;
		std::size_t _size;
		std::size_t _at;
	};

	struct Live
	{
		std::int32_t proxy;
		AABBf box;
	};

	void check(const DynamicTree& tree, const std::vector<Live>& live, const AABBf& query)
	{
		Fuzzing::Require(tree.Validate());
		Fuzzing::Require(tree.GetNodeCount() == (live.empty() ? 0 : std::int32_t(2 * live.size() - 1)));
		std::set<std::int32_t> expected;
		for (const Live& entry : live) {
			Fuzzing::Require(tree.IsProxy(entry.proxy));
			const AABBf tight = DynamicTree::Sanitize(entry.box);
			const AABBf stored = tree.GetFatAABB(entry.proxy);
			Fuzzing::Require(tight.L > tight.R || stored.Contains(tight));
			if (stored.Overlaps(DynamicTree::Sanitize(query))) {
				expected.insert(entry.proxy);
			}
		}
		std::set<std::int32_t> found;
		tree.Query(query, [&](std::int32_t proxy) {
			Fuzzing::Require(found.insert(proxy).second);
			return true;
		});
		Fuzzing::Require(found == expected);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	Input input(data, size);
	DynamicTree tree;
	std::vector<Live> live;
	std::uint8_t selector;
	while (input.Byte(selector)) {
		AABBf box;
		std::uint8_t slot;
		switch (selector % 4) {
			case 0: {
				if (!input.Box(box)) {
					return 0;
				}
				if (live.size() < MaxLive) {
					const std::int32_t proxy = tree.CreateProxy(box, nullptr);
					Fuzzing::Require(proxy != DynamicTree::NullNode);
					live.push_back({proxy, box});
				}
				break;
			}
			case 1: {
				Vorn::Vector2f displacement;
				if (!input.Byte(slot) || !input.Box(box) || !input.Float(displacement.X) || !input.Float(displacement.Y)) {
					return 0;
				}
				if (!live.empty()) {
					Live& entry = live[slot % live.size()];
					(void)tree.MoveProxy(entry.proxy, box, displacement);
					entry.box = box;
				}
				break;
			}
			case 2: {
				if (!input.Byte(slot)) {
					return 0;
				}
				if (!live.empty()) {
					const std::size_t index = slot % live.size();
					tree.DestroyProxy(live[index].proxy);
					live[index] = live.back();
					live.pop_back();
				}
				break;
			}
			default: {
				if (!input.Box(box)) {
					return 0;
				}
				check(tree, live, box);
				break;
			}
		}
	}
	check(tree, live, {-1e30f, -1e30f, 1e30f, 1e30f});
	return 0;
}
