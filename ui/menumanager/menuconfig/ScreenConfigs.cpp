// The information screen's items.
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace MenuConfig {

// Items are held by value; the model's objects are otherwise never copied.
InfoButtonConfig::InfoButtonConfig(const InfoButtonConfig &other)
    : MenuScreen(), m_row(other.m_row), m_label(other.m_label), m_dataTable(other.m_dataTable),
      m_dataColumn(other.m_dataColumn), m_dataFilter(other.m_dataFilter), m_valueOpts(other.m_valueOpts),
      m_valueLocale(other.m_valueLocale)
{
    copyAddress(other);
    // The resolved label of a row made from a screen's own configuration.
    ConfigObject::setLabel(other.ConfigObject::label());
}

void InfoEnumCfgObj::addConfigItem(int row, const std::string &label, const std::string &dataFromConfig)
{
    InfoButtonConfig item;
    item.setRow(row);
    item.setLabel(label);
    item.setDataFromConfig(dataFromConfig);
    m_items.push_back(item);
}

void InfoEnumCfgObj::addTableItem(int row, const std::string &label, const std::string &column,
                                  const std::string &filter, const std::string &table, const std::string &valueOpts,
                                  const std::string &valueLocale)
{
    InfoButtonConfig item;
    item.setRow(row);
    item.setLabel(label);
    item.setDataColumn(column);
    item.setDataFilter(filter);
    item.setDataTable(table);
    item.setValueOpts(valueOpts);
    item.setValueLocale(valueLocale);
    m_items.push_back(item);
}

}  // namespace MenuConfig
