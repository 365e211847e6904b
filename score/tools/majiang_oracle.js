// Scores hands with the independent engine @kobalab/majiang-core for the differential tests.
// Usage: node majiang_oracle.js NPM_DIR RULES_JSON < hands.jsonl > scores.jsonl
// RULES_JSON: {"kiriage":bool,"doubleYakuman":bool,"doubleWindPair4Fu":bool,"openTanyao":bool,"kazoe":bool}
// Each input line: {"id", "tiles" (concealed tiles but the winning one, e.g. "m0"), "fulou"
// (majiang meld strings), "win", "tsumo", "dir" (the discarder: "+", "=" or "-"), "zhuangfeng",
// "menfeng", "lizhi", "yifa", "haidi", "lingshang", "qianggang", "tianhu", "baopai",
// "fubaopai" (or null), "changbang", "lizhibang"}. Each output line, space-separated:
//   ID ok HAN FU YAKUMAN DEFEN F0 F1 F2 F3 KEY:HAN,KEY:HAN,...   (F: payments by seat, East first)
//   ID noyaku | ID incomplete | ID error MESSAGE
// Yaku keys are those of score/score.h; a yakuman's han is how many times it counts.
'use strict';
const path = require('path');
const fs = require('fs');

const npmDir = process.argv[2];
const rules = JSON.parse(process.argv[3] || '{}');
const Majiang = require(path.join(path.resolve(npmDir), 'node_modules', '@kobalab', 'majiang-core'));

const KEYS = {
  '立直': 'riichi', 'ダブル立直': 'double_riichi', '一発': 'ippatsu', '海底摸月': 'haitei',
  '河底撈魚': 'houtei', '嶺上開花': 'rinshan', '槍槓': 'chankan', '天和': 'tenhou', '地和': 'chiihou',
  '門前清自摸和': 'menzen_tsumo', '翻牌 白': 'white', '翻牌 發': 'green', '翻牌 中': 'red',
  '平和': 'pinfu', '断幺九': 'tanyao', '一盃口': 'iipeikou', '三色同順': 'sanshoku', '一気通貫': 'ittsu',
  '混全帯幺九': 'chanta', '七対子': 'chiitoitsu', '対々和': 'toitoi', '三暗刻': 'sanankou',
  '三槓子': 'sankantsu', '三色同刻': 'sanshoku_doukou', '混老頭': 'honroutou', '小三元': 'shousangen',
  '混一色': 'honitsu', '純全帯幺九': 'junchan', '二盃口': 'ryanpeikou', '清一色': 'chinitsu',
  '国士無双': 'kokushi', '国士無双十三面': 'kokushi_13', '四暗刻': 'suuankou', '四暗刻単騎': 'suuankou_tanki',
  '大三元': 'daisangen', '大四喜': 'daisuushii', '小四喜': 'shousuushii', '字一色': 'tsuuiisou',
  '緑一色': 'ryuuiisou', '清老頭': 'chinroutou', '四槓子': 'suukantsu', '九蓮宝燈': 'chuuren',
  '純正九蓮宝燈': 'junsei_chuuren', 'ドラ': 'dora', '赤ドラ': 'red_five', '裏ドラ': 'ura_dora',
};

function key(name) {
  if (KEYS[name]) return KEYS[name];
  if (name.startsWith('場風')) return 'round_wind';
  if (name.startsWith('自風')) return 'seat_wind';
  return '?' + name;
}

const rule = Majiang.rule({
  '切り上げ満貫あり': !!rules.kiriage,
  'ダブル役満あり': rules.doubleYakuman !== false,
  '連風牌は2符': rules.doubleWindPair4Fu === false,
  'クイタンあり': rules.openTanyao !== false,
  '数え役満あり': rules.kazoe !== false,
  '役満の複合あり': true,
  '役満パオあり': false,  // responsibility payments are not scored by this library
});

function score(h) {
  const shoupai = new Majiang.Shoupai(h.tiles);
  for (const m of h.fulou) {
    const valid = Majiang.Shoupai.valid_mianzi(m);
    if (!valid) throw new Error('bad meld ' + m);
    shoupai._fulou.push(valid);
  }
  let rongpai = null;
  if (h.tsumo) shoupai.zimo(h.win);
  else rongpai = h.win + h.dir;
  const param = Majiang.Util.hule_param({
    rule, zhuangfeng: h.zhuangfeng, menfeng: h.menfeng, lizhi: h.lizhi, yifa: h.yifa, qianggang: h.qianggang,
    lingshang: h.lingshang, haidi: h.haidi, tianhu: h.tianhu, baopai: h.baopai, fubaopai: h.fubaopai,
    changbang: h.changbang, lizhibang: h.lizhibang,
  });
  const rv = Majiang.Util.hule(shoupai, rongpai, param);
  if (!rv) return { status: 'incomplete' };
  if (!rv.hupai || rv.hupai.length === 0) return { status: 'noyaku' };
  const yaku = rv.hupai.map(y => [key(y.name), typeof y.fanshu === 'string' ? y.fanshu.length : y.fanshu]);
  return { status: 'ok', yaku, han: rv.fanshu || 0, fu: rv.fu || 0, yakuman: rv.damanguan || 0,
           defen: rv.defen, fenpei: rv.fenpei };
}

const out = [];
for (const line of fs.readFileSync(0, 'utf8').split('\n')) {
  if (!line.trim()) continue;
  const h = JSON.parse(line);
  let r;
  try {
    r = score(h);
  } catch (e) {
    r = { status: 'error', message: String(e && e.message || e) };
  }
  if (r.status === 'ok') {
    out.push([h.id, 'ok', r.han, r.fu, r.yakuman, r.defen, ...r.fenpei, r.yaku.map(y => y[0] + ':' + y[1]).join(',')].join(' '));
  } else {
    out.push(h.id + ' ' + r.status + (r.message ? ' ' + r.message.replace(/\s+/g, '_') : ''));
  }
}
process.stdout.write(out.join('\n') + (out.length ? '\n' : ''));
