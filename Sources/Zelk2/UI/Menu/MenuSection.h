#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Base/TypeId.h"

#include <cstdint>
#include <memory>

namespace Zelk2::UI::Menu
{
	/** One page of a menu; the container shows the top one of its stack. */
	class MenuSection
	{
	public:
		/** RuntimeCast(): this object when it is of the class with `typeId`, else null. */
		VORN_TYPE_ID(RuntimeCast, 0x5E4F1A2B3C7D9E01ull)

		virtual ~MenuSection() = default;

		template<class T>
		T* As()
		{
			return static_cast<T*>(RuntimeCast(T::TypeId));
		}
	};

	/** What holds a stack of sections. */
	class IMenuContainer
	{
	public:
		virtual ~IMenuContainer() = default;
		/** Pushes `section` on top and shows it. */
		virtual void SwitchToSection(std::unique_ptr<MenuSection> section) = 0;
		/** Removes the top section, showing the one below. */
		virtual void LeaveSection() = 0;
		/** The top section; null when the stack is empty. */
		virtual MenuSection* GetCurrentSection() const = 0;
	};

	/** The section stack shared by the menus. */
	class MenuContainerBase : public IMenuContainer
	{
	public:
		void SwitchToSection(std::unique_ptr<MenuSection> section) override
		{
			_sections.push_back(std::move(section));
		}
		void LeaveSection() override
		{
			if (_sections.size() > 0) {
				_sections.pop_back();
			}
		}
		MenuSection* GetCurrentSection() const override
		{
			return (_sections.size() > 0 ? _sections[_sections.size() - 1].get() : nullptr);
		}
		std::size_t GetSectionCount() const noexcept { return _sections.size(); }

	protected:
		Haxel::Containers::SmallVector<std::unique_ptr<MenuSection>, 4> _sections;
	};
}
