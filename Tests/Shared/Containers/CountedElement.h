#pragma once

// An element type that counts what happens to it, for the container tests. Not trivially
// copyable, so containers take their element-by-element paths with it.

#include <type_traits>
#include <vector>

namespace Testing
{
	struct ElementCounts
	{
		int constructed = 0;   // from a value
		int copied = 0;        // copy-constructed
		int moved = 0;         // move-constructed
		int copyAssigned = 0;
		int moveAssigned = 0;
		int destroyed = 0;

		int live() const { return constructed + copied + moved - destroyed; }

		/** What happened since `before` was taken. */
		ElementCounts operator-(const ElementCounts& before) const
		{
			return {constructed - before.constructed, copied - before.copied, moved - before.moved,
				copyAssigned - before.copyAssigned, moveAssigned - before.moveAssigned, destroyed - before.destroyed};
		}
	};

	class Counted
	{
	public:
		inline static ElementCounts counts{};
		/** When set, every destroyed element appends its value here. */
		inline static std::vector<int>* destroyedValues = nullptr;

		static void reset()
		{
			counts = {};
			destroyedValues = nullptr;
		}

		Counted() : value(0) { counts.constructed++; }
		explicit Counted(int v) : value(v) { counts.constructed++; }
		Counted(const Counted& other) : value(other.value) { counts.copied++; }
		Counted(Counted&& other) noexcept : value(other.value)
		{
			other.value = MovedFrom;
			counts.moved++;
		}
		Counted& operator=(const Counted& other)
		{
			value = other.value;
			counts.copyAssigned++;
			return *this;
		}
		Counted& operator=(Counted&& other) noexcept
		{
			value = other.value;
			other.value = MovedFrom;
			counts.moveAssigned++;
			return *this;
		}
		~Counted()
		{
			counts.destroyed++;
			if (destroyedValues != nullptr) {
				destroyedValues->push_back(value);
			}
			value = Destroyed;
		}

		bool operator==(const Counted& other) const { return value == other.value; }

		static constexpr int MovedFrom = -1;
		static constexpr int Destroyed = -2;

		int value;
	};

	template<class Container>
	std::vector<int> valuesOf(const Container& container)
	{
		std::vector<int> values;
		for (const auto& element : container) {
			if constexpr (std::is_same_v<std::decay_t<decltype(element)>, Counted>) {
				values.push_back(element.value);
			} else {
				values.push_back(int(element));
			}
		}
		return values;
	}
}
