#pragma once

// Hash functors of the engine's maps.
//
// Vorn::HashFunc<K> gives the 64-bit hash Vorn::HashMap mixes into its probe position and control
// byte: XXH3-64 with seed 0 and the default secret over the key's bytes. Fixed-size keys (integers,
// enumerations, pointers, padding-free ids) hash their bytes as stored (little-endian); text hashes
// its characters without a terminator, so a String and a view of the same text hash alike.
// Nothing is seeded per process: a hash, and so every map layout, is the same on every run.
//
// Vorn::xxHash32Func and Vorn::FNV1aHashFunc give the 32-bit hashes of Vorn::StaticHashMap.

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Inlined so that hashing a 4- or 8-byte key compiles to a few multiplications instead of a
// call into the shared library. Every name is made static and renamed, so this coexists with
// translation units that include <xxhash.h> plainly and link the library.
#ifndef XXH_INLINE_ALL
#	define XXH_INLINE_ALL
#	define VORN_HASH_DEFINED_XXH_INLINE_ALL
#endif
#include <xxhash.h>
#ifdef VORN_HASH_DEFINED_XXH_INLINE_ALL
#	undef XXH_INLINE_ALL
#	undef VORN_HASH_DEFINED_XXH_INLINE_ALL
#endif

namespace Vorn
{
	/** Hash of a static hash map's key; see `NullHash` in StaticHashMap.h. */
	using hash_t = std::uint32_t;

	/**
		Keys hashed as the bytes of their object: integers, enumerations, pointers and other types
		without padding or several representations of one value. Text (views, arrays of characters)
		is hashed by its characters instead, never by its object.
	*/
	template<class T>
	concept ByteHashable = !std::is_array_v<T> && !std::is_convertible_v<const T&, Haxel::Containers::StringView>
		&& (std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>
			|| (std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>));

	/** XXH3-64 of a text's characters, without terminator. */
	inline std::uint64_t hashText(Haxel::Containers::StringView text) noexcept
	{
		return XXH3_64bits(text.data(), text.size());
	}

	/** The 64-bit hash of a HashMap key. Specialised for every key type the engine uses. */
	template<class K>
	struct HashFunc;

	template<ByteHashable K>
	struct HashFunc<K>
	{
		// Flattened so that the length-dispatching entry point folds down to the code for this one
		// length at every call site: left alone, the compiler calls an out-of-line copy. The key is
		// read through a local copy, so that an 8-byte key is loaded once (and rotated) rather than
		// as two 4-byte halves, and that load is shared with the key comparison that follows.
		[[gnu::flatten]] std::uint64_t operator()(const K& key) const noexcept
		{
			const K bytes = key;
			return XXH3_64bits(&bytes, sizeof(K));
		}
	};

	/**
		Text keys: XXH3-64 of the characters. Transparent, so a map keyed by String is searched with
		a view or a literal without building a String; both hash alike.
	*/
	template<>
	struct HashFunc<Haxel::Containers::String>
	{
		using is_transparent = void;
		std::uint64_t operator()(Haxel::Containers::StringView text) const noexcept { return hashText(text); }
	};

	template<>
	struct HashFunc<Haxel::Containers::StringView>
	{
		using is_transparent = void;
		std::uint64_t operator()(Haxel::Containers::StringView text) const noexcept { return hashText(text); }
	};

	/** The 32-bit hash of a StaticHashMap key: the low 32 bits of XXH3-64 over the key's bytes (text: its characters). */
	struct xxHash32Func
	{
		hash_t operator()(Haxel::Containers::StringView text) const noexcept { return hash_t(hashText(text)); }

		template<ByteHashable K>
		hash_t operator()(const K& key) const noexcept
		{
			return hash_t(HashFunc<K>{}(key));
		}
	};

	/** The 32-bit FNV-1a hash of a StaticHashMap key's bytes (text: its characters). */
	struct FNV1aHashFunc
	{
		static constexpr hash_t Basis = 0x811C9DC5u;
		static constexpr hash_t Prime = 16777619u;

		static constexpr hash_t hashBytes(const unsigned char* data, std::size_t length) noexcept
		{
			hash_t hash = Basis;
			for (std::size_t i = 0; i < length; i++) {
				hash = (hash ^ data[i]) * Prime;
			}
			return hash;
		}

		hash_t operator()(Haxel::Containers::StringView text) const noexcept
		{
			return hashBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
		}

		template<ByteHashable K>
		hash_t operator()(const K& key) const noexcept
		{
			return hashBytes(reinterpret_cast<const unsigned char*>(&key), sizeof(K));
		}
	};
}
